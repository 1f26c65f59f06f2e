// What the note pane shows inside an opened item frame, by content type. A type without an entry
// shows an empty frame that keeps its more button, so that it can still be moved and deleted.
// Each content type adds its one line here.
import type { Component } from 'svelte';
import type { ContentRecord } from '../store';

export interface ContentBodyProps {
  content: ContentRecord;
}

/** Loads a type's component on first use, so the editors stay out of the start-up bundle. */
export type ContentBodyLoader = () => Promise<{ default: Component<ContentBodyProps> }>;

export const contentBodies: Partial<Record<string, ContentBodyLoader>> = {
  text: () => import('./richtext/ContentText.svelte'),
  code: () => import('./code/ContentCode.svelte'),
  img: () => import('./images/ContentImages.svelte'),
  sketch: () => import('./sketch/ContentSketch.svelte'),
  flashcard: () => import('./flashcard/ContentFlashcard.svelte'),
};
