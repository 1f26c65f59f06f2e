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

// Bodies already loaded, so that a note is drawn at once instead of waiting a turn per item.
const loaded = new Map<string, Component<ContentBodyProps>>();

function remembered(type: string, load: ContentBodyLoader): ContentBodyLoader {
  return () =>
    load().then((module) => {
      loaded.set(type, module.default);
      return module;
    });
}

export const contentBodies: Partial<Record<string, ContentBodyLoader>> = {
  text: remembered('text', () => import('./richtext/ContentText.svelte')),
  code: remembered('code', () => import('./code/ContentCode.svelte')),
  img: remembered('img', () => import('./images/ContentImages.svelte')),
  sketch: remembered('sketch', () => import('./sketch/ContentSketch.svelte')),
  flashcard: remembered('flashcard', () => import('./flashcard/ContentFlashcard.svelte')),
};

/** The body of content type `type` if it has been loaded already, else undefined (load it then). */
export function loadedContentBody(type: string): Component<ContentBodyProps> | undefined {
  return loaded.get(type);
}
