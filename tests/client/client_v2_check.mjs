// Drives the server with the official v2 MCP client (@modelcontextprotocol/
// client) in its three version negotiation modes: "legacy" (the initialize
// handshake), "auto" (a server/discover probe, then the revision found) and
// pinned to 2026-07-28 (no handshake, the version in every request). Each
// lists the tools, calls one that succeeds (with a progress token) and one
// that fails, and cancels one through the client's own abort signal; it
// checks the titles, hints and instructions, and the structured results
// that the client validates against the listed output schemas.
//
// Usage: QELO_BIN=build/release/qelo-mcp-servers node client_v2_check.mjs
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { Client } from '@modelcontextprotocol/client';
import { DEFAULT_INHERITED_ENV_VARS, StdioClientTransport } from '@modelcontextprotocol/client/stdio';
import {
  EXPECTED_TOOLS, SMALL_BOUND, checkStructured, checkStructuredPastTheBound, checkTraits, runChecks,
} from './catalogue.mjs';

const REQUEST = { timeout: 30_000 };

if (!process.env.QELO_BIN) {
  console.error('client check: set QELO_BIN to the server binary');
  process.exit(2);
}
const BIN = path.resolve(process.env.QELO_BIN);
for (const key of DEFAULT_INHERITED_ENV_VARS) {
  if (key !== 'HOME' && key !== 'PATH') delete process.env[key];
}

// A PDF that takes seconds to read and gives almost no text: many pages
// sharing one content stream of text drawn outside the page.
function writeSlowPdf(file, pages = 1500, lines = 3000) {
  let content = 'BT /F1 8 Tf 10 -2000 Td ';
  for (let i = 0; i < lines; i++) content += `(Line ${i} of the shared page text) Tj 0 -9 Td `;
  content += 'ET';
  const kids = Array.from({ length: pages }, (_, i) => `${5 + i} 0 R`).join(' ');
  const objects = [
    '<< /Type /Catalog /Pages 2 0 R >>',
    `<< /Type /Pages /Kids [${kids}] /Count ${pages} >>`,
    '<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>',
    `<< /Length ${content.length} >>\nstream\n${content}\nendstream`,
    ...Array(pages).fill('<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] ' +
      '/Resources << /Font << /F1 3 0 R >> >> /Contents 4 0 R >>'),
  ];
  let out = '%PDF-1.4\n';
  const offsets = [];
  objects.forEach((body, i) => {
    offsets.push(out.length);
    out += `${i + 1} 0 obj\n${body}\nendobj\n`;
  });
  const xref = out.length;
  out += `xref\n0 ${objects.length + 1}\n0000000000 65535 f \n`;
  for (const offset of offsets) out += `${String(offset).padStart(10, '0')} 00000 n \n`;
  out += `trailer\n<< /Size ${objects.length + 1} /Root 1 0 R >>\nstartxref\n${xref}\n%%EOF\n`;
  fs.writeFileSync(file, out, 'latin1');
}

function textOf(result) {
  assert.equal(result.content.length, 1, `one content item expected: ${JSON.stringify(result)}`);
  return { text: result.content[0].text, isError: result.isError === true };
}

async function waitFor(check, what, ms = 10_000) {
  const end = Date.now() + ms;
  while (Date.now() < end) {
    if (check()) return;
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
  assert.fail(`timed out waiting for ${what}`);
}

async function checkMode(mode, expectedVersion) {
  const tmp = fs.mkdtempSync(path.join(os.tmpdir(), 'qelo-client-v2-'));
  const home = path.join(tmp, 'home');
  const work = path.join(tmp, 'work');
  fs.mkdirSync(home);
  for (let d = 0; d < 30; d++) {
    const folder = path.join(work, 'tree', `d${d}`);
    fs.mkdirSync(folder, { recursive: true });
    for (let f = 0; f < 200; f++) fs.writeFileSync(path.join(folder, `f${f}.txt`), '');
  }
  writeSlowPdf(path.join(work, 'slow.pdf'));
  const env = { HOME: home, PATH: process.env.PATH ?? '/usr/bin:/bin' };
  for (const key of ['ASAN_OPTIONS', 'UBSAN_OPTIONS', 'LSAN_OPTIONS']) {
    if (process.env[key]) env[key] = process.env[key];
  }
  const transport = new StdioClientTransport({ command: BIN, env, cwd: work, stderr: 'pipe' });
  let stderr = '';
  transport.stderr.on('data', (chunk) => { stderr += chunk; });
  const errors = [];
  const client = new Client({ name: 'qelo-client-v2-check', version: '1.0.0' },
    { versionNegotiation: { mode } });
  client.onerror = (error) => errors.push(error);
  const log = path.join(home, '.cache/tarvik/qelo-ai-agent/qelo-mcp-servers.log');
  try {
    await client.connect(transport, REQUEST);
    const child = transport._process;
    assert.ok(child, 'the transport no longer exposes its child process');
    const exited = new Promise((resolve) => child.once('exit', (code, signal) => resolve({ code, signal })));
    assert.equal(client.getNegotiatedProtocolVersion(), expectedVersion, 'negotiated revision');

    const { tools } = await client.listTools(undefined, REQUEST);
    assert.deepEqual(tools.map((t) => t.name), EXPECTED_TOOLS, 'tools/list names and order');
    checkTraits(tools);
    assert.match(client.getInstructions() ?? '', /绝对路径/, 'instructions');
    await checkStructured((name, args) => client.callTool({ name, arguments: args }, REQUEST),
      work, expectedVersion === '2026-07-28');

    const progress = [];
    const listed = textOf(await client.callTool(
      { name: 'list_dir', arguments: { folder_path: 'tree', recursive: true } },
      { ...REQUEST, onprogress: (p) => progress.push(p.progress) }));
    assert.equal(listed.isError, false, listed.text);
    assert.match(listed.text, /^<dir>d\d+/);
    assert.ok(progress.length > 2, `progress notifications: ${progress.length}`);
    assert.deepEqual(progress, [...progress].sort((a, b) => a - b), 'progress increases');

    const missing = path.join(work, 'missing.pdf');
    const failed = textOf(await client.callTool(
      { name: 'read_document', arguments: { document_path: missing } }, REQUEST));
    assert.deepEqual(failed, { text: `文件不存在: ${missing}`, isError: true }, 'failing call');

    const abort = new AbortController();
    const slow = client.callTool({ name: 'read_document', arguments: { document_path: 'slow.pdf' } },
      { ...REQUEST, signal: abort.signal });
    slow.catch(() => {});  // awaited below; no unhandled rejection meanwhile
    await waitFor(() => fs.existsSync(log) && fs.readFileSync(log, 'utf8').includes('"slow.pdf"}'),
      'the slow call to start');
    abort.abort('no longer needed');
    await assert.rejects(slow, 'the aborted call rejects');
    await waitFor(() => fs.readFileSync(log, 'utf8').includes('工具 read_document 已取消'),
      'the server to stop the cancelled tool');
    const after = textOf(await client.callTool(
      { name: 'list_dir', arguments: { folder_path: '.' } }, REQUEST));
    assert.equal(after.isError, false, 'the server goes on after a cancellation');

    await client.close();
    assert.deepEqual(await exited, { code: 0, signal: null }, 'server exit after stdin closed');
    assert.deepEqual(errors.map(String), [], 'errors the client reported');
  } catch (error) {
    error.serverStderr = stderr;
    throw error;
  } finally {
    await client.close().catch(() => {});
    fs.rmSync(tmp, { recursive: true, force: true });
  }
}

// Under a small answer bound, in `mode`: results with structured content
// that cannot fit reach the client as failed calls, never as results it
// refuses.
async function checkSmallBound(mode) {
  const tmp = fs.mkdtempSync(path.join(os.tmpdir(), 'qelo-client-v2-'));
  const home = path.join(tmp, 'home');
  fs.mkdirSync(home);
  const env = { HOME: home, PATH: process.env.PATH ?? '/usr/bin:/bin',
    QELO_MAX_MESSAGE_BYTES: String(SMALL_BOUND) };
  for (const key of ['ASAN_OPTIONS', 'UBSAN_OPTIONS', 'LSAN_OPTIONS']) {
    if (process.env[key]) env[key] = process.env[key];
  }
  const transport = new StdioClientTransport({ command: BIN, env, cwd: tmp, stderr: 'pipe' });
  let stderr = '';
  transport.stderr.on('data', (chunk) => { stderr += chunk; });
  const client = new Client({ name: 'qelo-client-v2-check', version: '1.0.0' },
    { versionNegotiation: { mode } });
  try {
    await client.connect(transport, REQUEST);
    await client.listTools(undefined, REQUEST);  // the client learns the output schemas
    await checkStructuredPastTheBound(
      (name, args) => client.callTool({ name, arguments: args }, REQUEST), tmp);
  } catch (error) {
    error.serverStderr = stderr;
    throw error;
  } finally {
    await client.close().catch(() => {});
    fs.rmSync(tmp, { recursive: true, force: true });
  }
}

const checks = [
  ['legacy', () => checkMode('legacy', '2025-11-25')],
  ['legacy, structured results past a small bound', () => checkSmallBound('legacy')],
  ['pinned 2026-07-28, structured results past a small bound',
    () => checkSmallBound({ pin: '2026-07-28' })],
  ['auto', () => checkMode('auto', '2026-07-28')],
  ['pinned 2026-07-28', () => checkMode({ pin: '2026-07-28' }, '2026-07-28')],
];
await runChecks(checks);
