// Test support: a backups folder in memory with the host's rules (a backup appears under its name only
// when finished; an aborted one leaves nothing), and a switch that makes the next writes fail.
import type { BackupEntry, OpenSource, SaveTarget } from '../../core/host-files';
import { HostFileError } from '../../core/host-files';
import type { BackupFolder } from '../backups';
import { memorySource } from '../zip-reader';

export interface MemoryBackupFolder extends BackupFolder {
  files: Map<string, Uint8Array>;
  /** When set, every write fails with this code. */
  failWrites?: 'no_space' | 'no_permission';
}

export function memoryBackupFolder(): MemoryBackupFolder {
  const files = new Map<string, Uint8Array>();
  const folder: MemoryBackupFolder = {
    files,
    async beginBackup(name): Promise<SaveTarget> {
      const parts: Uint8Array[] = [];
      return {
        name,
        async write(bytes) {
          if (folder.failWrites) throw new HostFileError(folder.failWrites, `${folder.failWrites}: writing ${name}`);
          parts.push(bytes.slice());
        },
        async finish() {
          const out = new Uint8Array(parts.reduce((sum, part) => sum + part.length, 0));
          let at = 0;
          for (const part of parts) (out.set(part, at), (at += part.length));
          files.set(name, out);
          return name;
        },
        async abort() {},
      };
    },
    async listBackups(): Promise<BackupEntry[]> {
      return [...files].map(([name, bytes]) => ({ name, size: bytes.length, modifiedMs: 0 })).sort((a, b) => b.name.localeCompare(a.name));
    },
    async openBackup(name): Promise<OpenSource> {
      const bytes = files.get(name);
      if (!bytes) throw new HostFileError('not_found', `not_found: ${name}`);
      return { name, ...memorySource(bytes), close: async () => {} };
    },
    async removeBackup(name) {
      files.delete(name);
    },
  };
  return folder;
}
