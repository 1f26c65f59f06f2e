// The read-only form of a content item by content type, as the recycle bin shows a note's items.
// A type without an entry shows nothing. Each content type adds its one line here.
import type { Component } from 'svelte';
import ContentFlashcardViewWrapper from './flashcard/ContentFlashcardViewWrapper.svelte';
import type { ContentRecord } from '../store';
import ViewerCode from './code/ViewerCode.svelte';
import ViewerRichText from './richtext/ViewerRichText.svelte';
import ViewerImages from './images/ViewerImages.svelte';
import ViewerSketch from './sketch/ViewerSketch.svelte';

export interface ContentViewerProps {
  content: ContentRecord;
}

export const contentViewers: Partial<Record<string, Component<ContentViewerProps>>> = {
  text: ViewerRichText,
  code: ViewerCode,
  img: ViewerImages,
  sketch: ViewerSketch,
  flashcard: ContentFlashcardViewWrapper,
};
