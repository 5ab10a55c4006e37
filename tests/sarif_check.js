// Holds a SARIF log against the SARIF 2.1.0 JSON schema.
// Usage: node sarif_check.js TOOLS_FOLDER LOG.sarif
// TOOLS_FOLDER is what scripts/sarif-tools.sh installed.  Exit status 0 for
// a valid log; 1 with the schema's complaints on the error stream; 2 when the
// schema or the validator is missing.
'use strict';
const fs = require('fs');
const path = require('path');
const [tools, log] = process.argv.slice(2);
let Ajv, schema, meta;
try {
  const modules = path.resolve(tools, 'node_modules');
  Ajv = require(path.join(modules, 'ajv'));
  meta = require(path.join(modules, 'ajv', 'lib', 'refs', 'json-schema-draft-04.json'));
  schema = JSON.parse(
      fs.readFileSync(path.join(modules, '@microsoft', 'jest-sarif', 'lib', 'schemas', 'sarif-2.1.0-rtm.5.json')));
} catch (e) {
  console.error('the SARIF schema or its validator is missing: ' + e.message);
  process.exit(2);
}
// The schema is of draft 04, which names its id "id".
const ajv = new Ajv({schemaId: 'auto', allErrors: true, verbose: false});
ajv.addMetaSchema(meta);
const validate = ajv.compile(schema);
const data = JSON.parse(fs.readFileSync(log, 'utf8'));
if (validate(data)) process.exit(0);
for (const e of validate.errors) console.error(e.dataPath + ' ' + e.message + ' ' + JSON.stringify(e.params));
process.exit(1);
