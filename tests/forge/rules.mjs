// Our own rules for the forge's workflows, beyond what actionlint and the schema check:
//   node rules.mjs WORKFLOW.yml...
// - every action is taken by a full 40-hex commit (a tag or branch can be moved to other code),
//   with its version in a comment on the same line: uses: owner/name@COMMIT # vX.Y.Z
// - permissions are read-only: a top-level permissions: that writes nothing, and no job that
//   writes, except the job `release`, which may write contents (to publish) and nothing else
// - secrets are named only inside the job `release`
// - a run: line holds no ${{ }} expression at all: a branch name, a title or a tag name expanded
//   there becomes shell code; values reach a script through env: instead
// - actions/checkout keeps no credentials in the clone (persist-credentials: false)
// Prints one line per finding and exits 1 when there is any, 2 when a file cannot be read.
import { readFileSync } from "node:fs";
import { createRequire } from "node:module";
import { resolve } from "node:path";

// The YAML reader comes from the node_modules folder that tests/forge/tools.sh installed, named
// by TAVRELON_FORGE_MODULES.
if (!process.env.TAVRELON_FORGE_MODULES) {
  console.log("rules.mjs: TAVRELON_FORGE_MODULES names no node_modules folder");
  process.exit(2);
}
const require = createRequire(resolve(process.env.TAVRELON_FORGE_MODULES) + "/");
const YAML = require("yaml");

const releaseJob = "release";
const pinned = /^[A-Za-z0-9_.-]+\/[A-Za-z0-9_.\/-]+@[0-9a-f]{40}$/;

function permissionFindings(where, permissions, mayWriteContents) {
  if (permissions === null || permissions === undefined) return [];
  if (typeof permissions === "string") {
    return permissions === "read-all" ? [] : [`${where}: "${permissions}" grants more than reading`];
  }
  if (typeof permissions !== "object" || Array.isArray(permissions)) {
    return [`${where}: not a map of scopes`];
  }
  const found = [];
  for (const [scope, level] of Object.entries(permissions)) {
    if (level === "read" || level === "none") continue;
    if (mayWriteContents && scope === "contents" && level === "write") continue;
    found.push(`${where}.${scope}: "${level}" (only the job "${releaseJob}" may write, and only contents)`);
  }
  return found;
}

// Every string of a tree with the path that leads to it.
function* strings(node, path) {
  if (typeof node === "string") {
    yield [path, node];
  } else if (Array.isArray(node)) {
    for (let i = 0; i < node.length; i++) yield* strings(node[i], `${path}[${i}]`);
  } else if (node && typeof node === "object") {
    for (const [key, value] of Object.entries(node)) {
      yield [`${path}.${key}`, key];
      yield* strings(value, `${path}.${key}`);
    }
  }
}

function check(file) {
  const text = readFileSync(file, "utf8");
  const document = YAML.parseDocument(text);
  if (document.errors.length > 0) return [`not YAML: ${document.errors[0].message}`];
  const workflow = document.toJS();
  if (!workflow || typeof workflow !== "object") return ["not a workflow"];
  const lines = text.split("\n");
  const found = [];

  if (workflow.permissions === undefined) {
    found.push("permissions: missing at the top (without it a job gets the repository's default, which may write)");
  } else {
    found.push(...permissionFindings("permissions", workflow.permissions, false));
  }
  for (const [path, value] of strings(workflow.env ?? {}, "env")) {
    if (/\bsecrets\b/.test(value)) found.push(`${path}: a secret for every job`);
  }

  for (const [id, job] of Object.entries(workflow.jobs ?? {})) {
    const where = `jobs.${id}`;
    if (!job || typeof job !== "object") continue;
    found.push(...permissionFindings(`${where}.permissions`, job.permissions, id === releaseJob));
    if (id !== releaseJob) {
      for (const [path, value] of strings(job, where)) {
        if (/\$\{\{[^}]*\bsecrets\b/.test(value) || (path === `${where}.secrets` && value === "inherit")) {
          found.push(`${path}: a secret outside the job "${releaseJob}"`);
        }
      }
    }
    // Each action with the line it is written on, where its version comment must be.
    const lineOf = (keys) => {
      const node = document.getIn(keys, true);
      return node?.range ? lines[text.slice(0, node.range[0]).split("\n").length - 1] : "";
    };
    const uses = [];
    if (typeof job.uses === "string") uses.push([`${where}.uses`, job.uses, lineOf(["jobs", id, "uses"])]);
    (job.steps ?? []).forEach((step, i) => {
      if (!step || typeof step !== "object") return;
      const at = `${where}.steps[${i}]`;
      if (typeof step.uses === "string") {
        uses.push([`${at}.uses`, step.uses, lineOf(["jobs", id, "steps", i, "uses"])]);
        if (/^actions\/checkout@/.test(step.uses) && step.with?.["persist-credentials"] !== false) {
          found.push(`${at}: actions/checkout without persist-credentials: false`);
        }
      }
      if (typeof step.run === "string" && step.run.includes("${{")) {
        found.push(`${at}.run: an expression inside run: (pass the value through env: and quote it)`);
      }
    });
    for (const [path, action, line] of uses) {
      if (action.startsWith("./")) continue;
      if (action.startsWith("docker://")) {
        if (!/@sha256:[0-9a-f]{64}$/.test(action)) found.push(`${path}: ${action} is not pinned to an image digest`);
        continue;
      }
      if (!pinned.test(action)) {
        found.push(`${path}: ${action} is not pinned to a full commit`);
        continue;
      }
      if (!/@[0-9a-f]{40}\s+#\s*v\d/.test(line)) found.push(`${path}: ${action} has no "# vX.Y.Z" comment with its version`);
    }
  }
  return found;
}

let findings = 0;
for (const file of process.argv.slice(2)) {
  let found;
  try {
    found = check(file);
  } catch (error) {
    console.log(`${file}: cannot be read: ${error.message}`);
    process.exit(2);
  }
  for (const finding of found) console.log(`${file}: ${finding}`);
  findings += found.length;
}
if (process.argv.length < 3) {
  console.log("usage: node rules.mjs WORKFLOW.yml...");
  process.exit(2);
}
process.exit(findings > 0 ? 1 : 0);
