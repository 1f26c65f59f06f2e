// The local store's public surface: the database "TarnwicksDBcloud", its record types, the table
// functions (the only code that touches the tables), the identifier maker and the writer id of the run.
// Other folders import from here and nowhere else inside store/ (except store/ordering/, which has its
// own surface). Every function is one asynchronous store operation; none groups several writes.

export { liveQuery } from 'dexie';

export type {
  CardData,
  ContentDataRecord,
  ContentRecord,
  ContentType,
  ImageRecord,
  NoteRecord,
  NoteSettings,
  NotebookRecord,
} from './records.ts';
export { defaultNoteSettings } from './records.ts';

export {
  databaseName,
  databaseVersion,
  tableDeclarations,
  type TableName,
} from './schema.ts';
export {
  closeDatabase,
  getDatabase,
  openDatabase,
  type DatabaseAttachment,
  type OpenDatabaseOptions,
  type TarnwickDatabase,
} from './database.ts';

export { makeId } from './ids.ts';
export { getStateMyId, setStateMyId, stateMyId } from './my-id.ts';

export {
  addNote,
  deleteNote,
  findNote,
  getAllNotesFromNotebook,
  getNote,
  getNotesDeletedBeforeXdays,
  getNotesFromNotebook,
  getRootNoteFromNotebook,
  modifyNote,
} from './notes.ts';
export {
  addNotebook,
  deleteNotebook,
  findNotebook,
  getNotebookList,
  modifyNotebook,
  updateNotebookAtNode,
} from './notebooks.ts';
export {
  addContent,
  deleteContent,
  getContent,
  getContentArrayFromNote,
  getContentsOfTypeFromNotes,
  modifyContent,
} from './contents.ts';
export {
  addContent_data,
  deleteContent_data,
  getContentData,
  getContentDataArray,
  modifyContent_data_timestamp,
} from './contents-data.ts';
export {
  addImage,
  deleteAllImagesFromContent,
  deleteImage,
  getImage,
  getImagesByContentID,
} from './images.ts';
export { deleteNotesAndContents } from './delete-notes.ts';
