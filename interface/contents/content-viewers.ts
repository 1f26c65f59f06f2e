// The read-only form of a content item by content type, as the recycle bin shows a note's items.
// A type without an entry shows nothing. Each content type adds its one line here.
import type { Component } from 'svelte';
import type { ContentRecord } from '../store';

export interface ContentViewerProps {
  content: ContentRecord;
}

export const contentViewers: Partial<Record<string, Component<ContentViewerProps>>> = {};
