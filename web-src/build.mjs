// Bundles the page's modules into <out>/ (default: the bundle folder of the
// resource root in build/). Everything the page needs ends up in the bundle: it must work
// without a network.
import { build } from "esbuild";
import path from "node:path";
import { fileURLToPath } from "node:url";

const here = path.dirname(fileURLToPath(import.meta.url));
const outdir = path.resolve(process.argv[2] || path.join(here, "..", "build", "resources", "web", "bundle"));

await build({
  entryPoints: { main: path.join(here, "main.js") },
  outdir,
  bundle: true,
  format: "esm",
  target: "es2022",
  minify: true,
  sourcemap: "linked",
  legalComments: "linked",
  logLevel: "warning",
});
