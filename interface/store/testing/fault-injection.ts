// Test support: a database attachment that makes every delete on one table fail, wrapped around the
// real store (Dexie middleware), for the paths where a failing step must not stop the others.
import type { DBCore, DBCoreMutateRequest, DBCoreTable } from 'dexie';
import type { DatabaseAttachment } from '../index.ts';

/** The error every injected failure rejects with. */
export const injectedFailure = 'injected delete failure';

/**
 * An attachment under which deletes on `tableName` reject: every delete (by key or by range), or with
 * `onlyKeys` only the deletes that would remove one of them (by key, or by a range of texts holding it).
 */
export function failingDeletesOn(tableName: string, onlyKeys?: readonly string[]): DatabaseAttachment {
  const fails = (request: DBCoreMutateRequest): boolean => {
    if (request.type === 'deleteRange') {
      const { lower, upper } = request.range;
      return onlyKeys === undefined || onlyKeys.some((key) => lower <= key && key <= upper);
    }
    if (request.type !== 'delete') return false;
    return onlyKeys === undefined || request.keys.some((key) => onlyKeys.includes(key as string));
  };
  return (db) => {
    db.use({
      stack: 'dbcore',
      name: `failing deletes on ${tableName}`,
      create: (down: DBCore): DBCore => ({
        ...down,
        table: (name: string): DBCoreTable => {
          const table = down.table(name);
          if (name !== tableName) return table;
          return {
            ...table,
            mutate: (request: DBCoreMutateRequest) =>
              fails(request)
                ? Promise.reject(new Error(injectedFailure))
                : table.mutate(request),
          };
        },
      }),
    });
  };
}
