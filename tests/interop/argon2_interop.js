// Checks the backend's Argon2id PHC strings against an independent implementation (pure
// JavaScript, @noble/hashes): a string the program stores verifies here, and strings made here
// verify in the program. Usage: node argon2_interop.js PATH/TO/kavri-select-cli
'use strict';
const assert = require('node:assert/strict');
const { execFileSync, spawnSync } = require('node:child_process');
const crypto = require('node:crypto');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { argon2id } = require('@noble/hashes/argon2');

const cli = process.argv[2];
assert.ok(cli, 'usage: node argon2_interop.js PATH/TO/kavri-select-cli');
const home = fs.mkdtempSync(path.join(os.tmpdir(), 'kavri-interop-'));
const env = { ...process.env, XDG_DATA_HOME: path.join(home, 'data'), XDG_CACHE_HOME: path.join(home, 'cache') };
const database = path.join(home, 'data', 'com.kavri.select', 'kavri-select.sqlite3');

// The arguments go through standard input ("-"): they carry the password, which would show in the
// process list as an argument.
function call(command, args) {
  const run = spawnSync(cli, ['call', command, '-'], { env, input: JSON.stringify(args), encoding: 'utf8' });
  return { status: run.status, out: run.stdout.trim(), err: run.stderr.trim() };
}
function sql(statement) {
  return execFileSync('sqlite3', [database, statement], { encoding: 'utf8' }).trim();
}
const b64 = (bytes) => Buffer.from(bytes).toString('base64').replace(/=+$/, '');

function parsePhc(text) {
  const match = /^\$argon2id\$v=(\d+)\$m=(\d+),t=(\d+),p=(\d+)\$([A-Za-z0-9+/]+)\$([A-Za-z0-9+/]+)$/.exec(text);
  assert.ok(match, `not an Argon2id PHC string: ${text}`);
  const [, v, m, t, p, salt, hash] = match;
  return { version: +v, m: +m, t: +t, p: +p, salt: Buffer.from(salt, 'base64'), hash: Buffer.from(hash, 'base64') };
}

try {
  // 1. The program's string, checked here.
  const password = 'interop-密码-✓';
  let answer = call('set_admin_password', { password });
  assert.equal(answer.out, 'null', answer.err);
  const stored = sql('SELECT password_hash FROM admin_security WHERE singleton = 1');
  const parsed = parsePhc(stored);
  assert.deepEqual([parsed.version, parsed.m, parsed.t, parsed.p], [19, 19456, 2, 1]);
  assert.equal(parsed.salt.length, 16);
  assert.equal(parsed.hash.length, 32);
  const recomputed = argon2id(password, parsed.salt, { t: parsed.t, m: parsed.m, p: parsed.p, dkLen: 32, version: 0x13 });
  assert.equal(Buffer.from(recomputed).toString('hex'), parsed.hash.toString('hex'), 'the program\'s hash');
  console.log('ok - a string stored by the program verifies with @noble/hashes');

  // 2. Strings made here, checked by the program (right and wrong candidates).
  for (const params of [{ t: 2, m: 19456, p: 1 }, { t: 3, m: 4096, p: 2 }]) {
    const salt = crypto.randomBytes(16);
    const output = argon2id(password, salt, { ...params, dkLen: 32, version: 0x13 });
    const phc = `$argon2id$v=19$m=${params.m},t=${params.t},p=${params.p}$${b64(salt)}$${b64(output)}`;
    sql(`UPDATE admin_security SET password_hash = '${phc}', failed_attempts = 0, locked_until_epoch = 0`);
    answer = call('verify_admin_password', { password });
    assert.equal(answer.out, 'true', `${phc}: ${answer.out} ${answer.err}`);
    answer = call('verify_admin_password', { password: password + '!' });
    assert.equal(JSON.parse(answer.out).code, 'PASSWORD_INVALID');
    console.log(`ok - a string made by @noble/hashes (m=${params.m},t=${params.t},p=${params.p}) verifies in the program`);
  }
} finally {
  fs.rmSync(home, { recursive: true, force: true });
}
