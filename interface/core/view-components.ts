// What the root shows for each view name. A name without an entry shows an empty area ("viewSettings",
// and the views whose components are still to come).
import type { Component } from 'svelte';
import ViewDashboard from '../settings/ViewDashboard.svelte';
import ViewNotebook from '../notebooks/ViewNotebook.svelte';
import ViewStudy from '../study/ViewStudy.svelte';
import ViewStudyList from '../study/ViewStudyList.svelte';
import ViewTrash from '../bin/ViewTrash.svelte';
import type { ViewName } from './state';

export const viewComponents: Partial<Record<ViewName, Component>> = {
  viewDashboard: ViewDashboard,
  viewNotebook: ViewNotebook,
  viewStudyList: ViewStudyList,
  viewStudy: ViewStudy,
  viewTrash: ViewTrash,
};
