// What the note pane shows inside an opened item frame, by content type. A type without an entry
// shows an empty frame that keeps its more button, so that it can still be moved and deleted.
// Each content type adds its one line here.
import type { Component } from 'svelte';
import ContentFlashcard from './flashcard/ContentFlashcard.svelte';
import type { ContentRecord } from '../store';
import ContentCode from './code/ContentCode.svelte';
import ContentText from './richtext/ContentText.svelte';
import ContentImages from './images/ContentImages.svelte';
import ContentSketch from './sketch/ContentSketch.svelte';

export interface ContentBodyProps {
  content: ContentRecord;
}

export const contentBodies: Partial<Record<string, Component<ContentBodyProps>>> = {
  text: ContentText,
  code: ContentCode,
  img: ContentImages,
  sketch: ContentSketch,
  flashcard: ContentFlashcard,
};
