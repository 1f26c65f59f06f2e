// The catalogue key that names a toolbar button of the rich-text and sketch editors for screen readers
// and tooltips: the tool's code name in capitals after "TOOL_" ("bulletList" → "TOOL_BULLET_LIST").

/** The catalogue key of the tool called `toolName` in code. */
export function toolLabelKey(toolName: string): string {
  return `TOOL_${toolName.replace(/([a-z])([A-Z])/g, '$1_$2').toUpperCase()}`;
}
