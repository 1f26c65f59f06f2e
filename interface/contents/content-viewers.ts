// The read-only form of a content item by content type, as the recycle bin shows a note's items.
// A type without an entry shows nothing. Each content type adds its one line here.
import type { Component } from 'svelte';
import type { ContentRecord } from '../store';

export interface ContentViewerProps {
  content: ContentRecord;
}

/** Loads a type's component on first use, so the editors stay out of the start-up bundle. */
export type ContentViewerLoader = () => Promise<{ default: Component<ContentViewerProps> }>;

export const contentViewers: Partial<Record<string, ContentViewerLoader>> = {
  text: () => import('./richtext/ViewerRichText.svelte'),
  code: () => import('./code/ViewerCode.svelte'),
  img: () => import('./images/ViewerImages.svelte'),
  sketch: () => import('./sketch/ViewerSketch.svelte'),
  flashcard: () => import('./flashcard/ContentFlashcardViewWrapper.svelte'),
};
