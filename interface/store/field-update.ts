// Setting one field of one record, where the field name may be a dotted path into an object-valued
// field ("data.register"). The write goes through Dexie's keyed update, so the store (and the sync
// client's middleware) sees exactly which member changed.
import type { Table } from 'dexie';
import { getDatabase } from './database.ts';

function isObjectMember(value: unknown): boolean {
  return value === undefined || value === null || typeof value === 'object';
}

/**
 * Sets `field` of the record with key `id` in `table` to `value`; gives the number of records changed
 * (0 when there is no such record). A dotted path creates missing or null members on the way; when it
 * runs through a member that is a text, number or boolean (a record from another device), the call
 * rejects with "<caller>: cannot set <field> of <id>: <member> is not an object" and changes nothing,
 * instead of reporting a write the store silently drops.
 */
export async function updateField<T>(
  table: Table<T, string>,
  id: string,
  field: string,
  value: unknown,
  caller: string,
): Promise<number> {
  const changes = { [field]: value } as Parameters<typeof table.update>[1];
  const path = field.split('.');
  if (path.length === 1) return table.update(id, changes);
  return getDatabase().transaction('rw', table, async () => {
    let member: unknown = await table.get(id);
    if (member === undefined) return 0;
    for (const [depth, name] of path.slice(0, -1).entries()) {
      member = (member as Record<string, unknown> | null | undefined)?.[name];
      if (!isObjectMember(member)) {
        const memberPath = path.slice(0, depth + 1).join('.');
        throw new Error(`${caller}: cannot set ${field} of ${id}: ${memberPath} is not an object`);
      }
    }
    return table.update(id, changes);
  });
}
