// What the plotter takes from a line of text; kept apart from the drawing so
// that it runs without a page.

const NUMBER = /^[+-]?(?:\d+\.?\d*|\.\d+)(?:[eE][+-]?\d+)?$/;

// A line is plotted only when every field is a number or "label:number"; any
// other text (a boot banner, a debug message) would otherwise turn into noise.
// Unlabelled values are named by their position in the line.
export function parsePlotLine(line) {
  const text = String(line).trim().replace(/\s*:\s*/g, ":");
  if (!text) return null;
  const fields = text.split(/[\s,]+/).filter(Boolean);
  const values = [];
  for (let i = 0; i < fields.length; i++) {
    const field = fields[i];
    const colon = field.lastIndexOf(":");
    const label = colon >= 0 ? field.slice(0, colon) : `value ${i + 1}`;
    const number = colon >= 0 ? field.slice(colon + 1) : field;
    if (!label || !NUMBER.test(number)) return null;
    values.push([label, Number(number)]);
  }
  return values;
}
