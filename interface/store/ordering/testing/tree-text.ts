// Test support: a forest as one line of text, every children list in chain order ("A B(C D(E)) F"),
// so a test can state a whole displayed tree at once. Never imported by application code.
import type { ChainNote } from '../chain.ts';
import { chainOrder } from '../sort-siblings.ts';

interface Node extends ChainNote {
  children: Node[];
}

/** The ids of `forest` as displayed: top level as given, each children list ordered without writing. */
export function treeText(forest: readonly Node[], name: (node: Node) => string = (node) => node.id): string {
  return forest
    .map((node) => (node.children.length === 0 ? name(node) : `${name(node)}(${treeText(chainOrder(node.children), name)})`))
    .join(' ');
}

/** Every node of `forest`, depth first. */
export function allNodes<T extends { children: T[] }>(forest: readonly T[]): T[] {
  return forest.flatMap((node) => [node, ...allNodes(node.children)]);
}
