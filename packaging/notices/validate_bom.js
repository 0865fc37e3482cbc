// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: GPL-3.0-or-later
//
// Checks bills of materials against the CycloneDX 1.5 JSON schema, with
// CycloneDX's own library and its strict validator (licence identifiers
// from SPDX's list, formats of URLs, times and package URLs).
// Usage: node validate_bom.js BOM.cdx.json...
// The library is read from where tools/setup.sh installs it, as
// tests/npm/package-lock.json fixes it: tests-npm/ in QUORVEL_NPM_CACHE, else
// in /var/cache/quorvel-npm as root, else in ~/.cache/quorvel-npm
// (XDG_CACHE_HOME/quorvel-npm when that is set).
// Prints each file's errors and FAIL, or PASS; exit status 0 when every
// file is valid, 1 otherwise, 2 when the library is missing.
"use strict";
const fs = require("fs");
const os = require("os");
const path = require("path");

function modules() {
  let cache = process.env.QUORVEL_NPM_CACHE;
  if (!cache) {
    cache = process.getuid && process.getuid() === 0 ? "/var/cache/quorvel-npm"
      : path.join(process.env.XDG_CACHE_HOME || path.join(os.homedir(), ".cache"), "quorvel-npm");
  }
  return path.join(cache, "tests-npm", "node_modules");
}

async function main(argv) {
  if (argv.length < 1) {
    console.error("usage: node validate_bom.js BOM.cdx.json...");
    return 2;
  }
  let cdx;
  try {
    cdx = require(path.join(modules(), "@cyclonedx/cyclonedx-library"));
  } catch (error) {
    console.error(`FAIL: no CycloneDX library in ${modules()} (tools/setup.sh installs it): ${error.message}`);
    return 2;
  }
  const validator = new cdx.Validation.JsonStrictValidator(cdx.Spec.Version.v1dot5);
  let failed = 0;
  for (const file of argv) {
    const text = fs.readFileSync(file, "utf8");
    const errors = await validator.validate(text);
    const bom = JSON.parse(text);
    if (errors !== null) {
      failed += 1;
      console.log(`${file}: not valid CycloneDX 1.5:`);
      for (const error of errors) {
        console.log(`  ${error.instancePath || "/"}: ${error.message}`);
      }
    } else if (bom.specVersion !== "1.5") {
      failed += 1;
      console.log(`${file}: CycloneDX ${bom.specVersion}, not 1.5`);
    } else {
      console.log(`${file}: valid CycloneDX 1.5, ${(bom.components || []).length} components`);
    }
  }
  console.log(failed ? `FAIL: ${failed} of ${argv.length} not valid` : "PASS");
  return failed ? 1 : 0;
}

main(process.argv.slice(2)).then((status) => process.exit(status),
  (error) => { console.error(`FAIL: ${error.stack}`); process.exit(1); });
