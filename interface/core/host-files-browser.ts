// The file API without the native host (the interface opened in a plain browser): a saved file is
// collected in memory and downloaded at finish, a saved folder is downloaded as one zip, and a file is
// opened through a file input. Nothing here can name a place on disk, so `finish` gives the file name.
import { waitForPickedFile } from '../contents/images/picture-picker';
import type { FileKind, FolderTarget, OpenSource, SaveTarget } from './host-files';

const mimeTypes: Record<FileKind, string> = { archive: 'application/octet-stream', html: 'text/html' };
const accepts: Record<FileKind, string> = { archive: '.tarnwick', html: '.html,.htm' };

function download(parts: BlobPart[], name: string, type: string): void {
  const url = URL.createObjectURL(new Blob(parts, { type }));
  const link = document.createElement('a');
  link.href = url;
  link.download = name;
  link.hidden = true;
  document.body.append(link);
  link.click();
  link.remove();
  // The download has taken the blob by the time the click returns in every engine we know; keep the URL a
  // little longer anyway.
  setTimeout(() => URL.revokeObjectURL(url), 60_000);
}

/** A save target that downloads the collected bytes as `name` at finish. */
export function browserSaveFile(name: string, kind: FileKind): SaveTarget {
  let parts: Uint8Array[] = [];
  return {
    name,
    async write(bytes) {
      parts.push(bytes.slice());
    },
    async finish() {
      download(parts as BlobPart[], name, mimeTypes[kind]);
      parts = [];
      return name;
    },
    async abort() {
      parts = [];
    },
  };
}

/** A folder target that downloads "<name>.zip" holding the folder at finish. */
export function browserSaveFolder(name: string): FolderTarget {
  let files: Record<string, Uint8Array> = {};
  return {
    name,
    async writeFile(relativePath, bytes) {
      files[`${name}/${relativePath}`] = bytes.slice();
    },
    async finish() {
      // The zip writer loads here, the only place that needs it, and stays out of the start script.
      const { zipSync } = await import('fflate');
      const zipped = zipSync(files, { level: 6 });
      files = {};
      download([zipped as BlobPart], `${name}.zip`, 'application/zip');
      return `${name}.zip`;
    },
    async abort() {
      files = {};
    },
  };
}

/** Lets the user pick a file through a file input; resolves with null when the picker is closed. */
export async function browserOpenFile(kind: FileKind): Promise<OpenSource | null> {
  const input = document.createElement('input');
  input.type = 'file';
  input.accept = accepts[kind];
  input.hidden = true;
  document.body.append(input);
  const file = await waitForPickedFile(
    { input, focusTarget: window, open: () => input.click(), release: () => input.remove() },
    { cancelNoticeMs: 200, timeoutMs: 30 * 60_000 },
  );
  if (file === undefined) return null;
  return {
    name: file.name,
    size: file.size,
    async read(offset, length) {
      return new Uint8Array(await file.slice(offset, offset + length).arrayBuffer());
    },
    async close() {},
  };
}
