// The search's public surface: the notebook search (opened from the notebook menu, shown in the tree
// pane), the note search (opened from the note menu or by Control/Command+F, shown in the note pane),
// the search flags with `unsetActiveStates`, the matching functions and the highlighter.
export {
  closeNoteSearch,
  closeNotebookSearch,
  registerSearchCloser,
  setStateSearchIsActive,
  setStateSearchNoteIsActive,
  stateSearchIsActive,
  stateSearchNoteIsActive,
  unsetActiveStates,
} from './search-state';
export {
  closeNotebookSearchAndReveal,
  openNotebookSearch,
  selectSearchHit,
  setNotebookSearchTerm,
  stateNotebookSearchResult,
  stateNotebookSearchTerm,
  type NotebookSearchResult,
} from './notebook-search';
export { isNoteSearchKey, onNoteSearchShortcut, openNoteSearch } from './note-search';
export { highligthAPI, searchHighlightName, type Highlighter } from './highlight';
export { searchContentsFromNotebook, searchInContentsArray, searchInFlashcard } from './search-contents';
export { createNotebookSearchIndex, type NotebookSearchIndex } from './search-index';
export { htmlToSearchText } from './search-text';
export { default as NotebookSearchBar } from './NotebookSearchBar.svelte';
export { default as NotebookSearchResults } from './NotebookSearchResults.svelte';
export { default as NoteSearchBar } from './NoteSearchBar.svelte';
