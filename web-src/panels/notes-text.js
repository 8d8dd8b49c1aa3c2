// Readable forms of the entry commands' replies and of a note file's text.

// An entry command's status code as something a person can read. Returns null
// for success so that callers can go on with the data.
export function statusMessage(reply) {
  switch (reply?.success) {
    case 1:
      return null;
    case 2:
      return "No such file";
    case 4:
      return "Nothing to do";
    case 3:
      return typeof reply.e === "string" ? reply.e : JSON.stringify(reply.e);
    default:
      return `Unexpected reply: ${JSON.stringify(reply)}`;
  }
}

export function showValue(value) {
  if (value === null || value === undefined) return "";
  return typeof value === "string" ? value : JSON.stringify(value);
}

// Entry names as they appear in a note file's text. The text is only a hint of
// which names to ask for: what the entries are is always the backend's answer.
export function noteNamesInText(text) {
  const names = [];
  for (const match of String(text).matchAll(/^(?:-[ \t]+|[ \t]+)name:[ \t]*(.*?)[ \t]*$/gm)) {
    const raw = match[1];
    if (raw.startsWith('"')) {
      try {
        names.push(JSON.parse(raw));
      } catch {
        // an escape JSON does not know; the next candidate may do
      }
    } else if (raw.startsWith("'") && raw.endsWith("'") && raw.length > 1) {
      names.push(raw.slice(1, -1).replaceAll("''", "'"));
    } else {
      names.push(raw);
    }
  }
  return names;
}
