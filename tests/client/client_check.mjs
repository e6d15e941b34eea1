// Drives the server with the official MCP TypeScript client over stdio, the
// way an assistant's client starts it: a temp folder of its own as working
// folder, its own HOME, and an environment of HOME and PATH alone.
//
// Usage: QELO_BIN=build/release/qelo-mcp-servers node client_check.mjs
// Exits non-zero with the failed check and the server's stderr.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import {
  DEFAULT_INHERITED_ENV_VARS,
  StdioClientTransport,
} from '@modelcontextprotocol/sdk/client/stdio.js';
import {
  EXPECTED_TOOLS, SMALL_BOUND, checkStructured, checkStructuredPastTheBound, checkTraits, runChecks,
} from './catalogue.mjs';

const OLDER_PROTOCOL = '2024-11-05';
const REQUEST = { timeout: 30_000 };  // fail fast rather than wait the SDK's 60 s

if (!process.env.QELO_BIN) {
  console.error('client check: set QELO_BIN to the server binary');
  process.exit(2);
}
const BIN = path.resolve(process.env.QELO_BIN);  // the server runs in a folder of its own

// The SDK adds LOGNAME, SHELL, TERM and USER from our own environment to the
// one we give; drop them so the server sees HOME and PATH alone.
for (const key of DEFAULT_INHERITED_ENV_VARS) {
  if (key !== 'HOME' && key !== 'PATH') delete process.env[key];
}

// The one text item of a tool result, with its error flag.
function textOf(result) {
  assert.equal(result.content.length, 1, `one content item expected: ${JSON.stringify(result)}`);
  assert.equal(result.content[0].type, 'text');
  return { text: result.content[0].text, isError: result.isError === true };
}

// Starts the server, connects the client (forcing `protocolVersion` into the
// initialize request when given), runs `body`, closes, and checks that the
// server ended by itself with status 0 and that the client rejected nothing
// it received.
async function withServer(protocolVersion, body, extraEnv = {}) {
  const tmp = fs.mkdtempSync(path.join(os.tmpdir(), 'qelo-client-'));
  const home = path.join(tmp, 'home');
  const work = path.join(tmp, 'work');
  const bin = path.join(tmp, 'bin');
  fs.mkdirSync(home);
  fs.mkdirSync(work);
  fs.mkdirSync(bin);
  // A stand-in for the desktop's opener: records what it was asked to open.
  fs.writeFileSync(path.join(bin, 'xdg-open'),
    '#!/bin/sh\nprintf "%s" "$1" > "$0.opened.tmp" && mv "$0.opened.tmp" "$0.opened"\n', { mode: 0o755 });
  const env = { HOME: home, PATH: `${bin}:${process.env.PATH ?? '/usr/bin:/bin'}`, ...extraEnv };
  for (const key of ['ASAN_OPTIONS', 'UBSAN_OPTIONS', 'LSAN_OPTIONS']) {
    if (process.env[key]) env[key] = process.env[key];
  }
  const transport = new StdioClientTransport({ command: BIN, env, cwd: work, stderr: 'pipe' });
  let stderr = '';
  transport.stderr.on('data', (chunk) => { stderr += chunk; });

  // The client keeps handlers set before connect and calls them first, so
  // these see every message; send is wrapped to see (and rewrite) ours.
  const traffic = { sent: [], received: [], errors: [] };
  transport.onmessage = (message) => traffic.received.push(message);
  transport.onerror = (error) => traffic.errors.push(error);
  const send = transport.send.bind(transport);
  transport.send = (message, options) => {
    if (protocolVersion && message.method === 'initialize') {
      message = { ...message, params: { ...message.params, protocolVersion } };
    }
    traffic.sent.push(message);
    return send(message, options);
  };

  const client = new Client({ name: 'qelo-client-check', version: '1.0.0' });
  try {
    await client.connect(transport, REQUEST);
    // The transport reports neither exit status nor signal; its child does.
    const child = transport._process;
    assert.ok(child, 'the SDK transport no longer exposes its child process');
    const exited = new Promise((resolve) => child.once('exit', (code, signal) => resolve({ code, signal })));

    await body({ client, work, traffic, bin });

    await client.close();
    assert.deepEqual(await exited, { code: 0, signal: null }, 'server exit after stdin closed');
    assert.deepEqual(traffic.errors.map(String), [], 'messages the client rejected');
  } catch (error) {
    error.serverStderr = stderr;
    throw error;
  } finally {
    await client.close().catch(() => {});
    fs.rmSync(tmp, { recursive: true, force: true });
  }
}

async function latestProtocol({ client, work, traffic }) {
  assert.equal(client.getServerVersion()?.name, 'qelo-mcp-servers');
  assert.ok(client.getServerVersion()?.version, 'server version is set');
  assert.ok(client.getServerCapabilities()?.tools, 'tools capability');
  assert.match(client.getInstructions() ?? '', /绝对路径/, 'instructions');

  const { tools } = await client.listTools(undefined, REQUEST);
  assert.deepEqual(tools.map((t) => t.name), EXPECTED_TOOLS, 'tools/list names and order');
  for (const tool of tools) assert.equal(tool.inputSchema.type, 'object', tool.name);
  checkTraits(tools);

  const file = path.join(work, '新建 笔记.txt');
  const content = '第一行\n第二行';
  const created = textOf(await client.callTool(
    { name: 'create_file', arguments: { file_path: file, content } }, undefined, REQUEST));
  assert.deepEqual(created, { text: `文件已成功创建: ${file}`, isError: false }, 'create_file');
  assert.equal(fs.readFileSync(file, 'utf8'), content, 'created file content');

  const missing = path.join(work, 'missing.txt');
  const copied = textOf(await client.callTool(
    { name: 'copy_file', arguments: { source_path: missing, destination_path: path.join(work, 'b.txt') } },
    undefined, REQUEST));
  assert.deepEqual(copied, { text: `源文件不存在: ${missing}`, isError: true }, 'copy_file failure');

  const unknown = textOf(await client.callTool({ name: 'x', arguments: {} }, undefined, REQUEST));
  assert.deepEqual(unknown, { text: '未知工具: x', isError: true }, 'unknown tool');

  assert.deepEqual(await client.ping(REQUEST), {}, 'ping');

  // With onprogress the client puts _meta.progressToken into the request.
  const listed = textOf(await client.callTool(
    { name: 'list_dir', arguments: { folder_path: work } }, undefined,
    { ...REQUEST, onprogress: () => {} }));
  const request = traffic.sent.find((m) => m.params?.name === 'list_dir');
  assert.notEqual(request?.params?._meta?.progressToken, undefined, 'progressToken sent');
  assert.deepEqual(listed, { text: `<file>${path.basename(file)}</file>`, isError: false },
    'list_dir with a progress token');

  await checkStructured(
    (name, args) => client.callTool({ name, arguments: args }, undefined, REQUEST), work, false);
}

// Every file tool once, through the official client, on a folder of its own.
async function everyFileTool({ client, work, bin }) {
  const call = async (name, args) => {
    const result = textOf(await client.callTool({ name, arguments: args }, undefined, REQUEST));
    assert.equal(result.isError, false, `${name}: ${result.text}`);
    return result.text;
  };
  const dir = path.join(work, '资料');
  const at = (name) => path.join(dir, name);
  assert.equal(await call('create_folder', { folder_path: dir }), `文件夹已成功创建: ${dir}`);
  assert.equal(await call('create_file', { file_path: at('a.txt'), content: '甲' }),
    `文件已成功创建: ${at('a.txt')}`);
  assert.equal(await call('copy_file', { source_path: at('a.txt'), destination_path: at('b.txt') }),
    `文件已成功复制到: ${at('b.txt')}`);
  assert.equal(await call('move_file', { source_path: at('b.txt'), destination_path: at('c.txt') }),
    `文件已成功移动到: ${at('c.txt')}`);
  assert.equal(await call('rename_file', { old_path: at('c.txt'), new_name: 'd.txt' }),
    '文件已成功重命名为: d.txt');
  assert.equal(await call('read_document', { document_path: at('d.txt') }),
    '<document_content>甲</document_content>');
  const records = JSON.parse(await call('get_file_metadata', { file_list: `${at('a.txt')}\n${at('x')}` }));
  assert.deepEqual(Object.keys(records[0]), ['name', 'size', 'created', 'modified', 'type']);
  assert.deepEqual([records[0].name, records[0].size, records[0].type], ['a.txt', 3, 'document']);
  assert.deepEqual(records[1], { path: at('x'), error: 'File not found' });
  assert.equal(await call('batch_rename', { folder_path: dir, new_name: '报告' }),
    '批量重命名完成，成功重命名 2 个文件');
  const listing = await call('list_dir', { folder_path: dir, recursive: true });
  const names = listing.replace(/^<file>|<\/file>$/g, '').split('\n').sort();
  assert.deepEqual(names, ['报告_1.txt', '报告_2.txt'], listing);
  assert.equal(await call('open_file', { file_path: dir }), `已请求打开文件: ${dir}`);
  const opened = path.join(bin, 'xdg-open.opened');
  for (let waited = 0; !fs.existsSync(opened) && waited < 10_000; waited += 50) {
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
  assert.equal(fs.readFileSync(opened, 'utf8'), dir, 'the opener got the path');
}

async function olderProtocol({ client, traffic, work }) {
  const init = traffic.sent.find((m) => m.method === 'initialize');
  const answer = traffic.received.find((m) => m.id === init.id);
  assert.equal(answer.result.protocolVersion, OLDER_PROTOCOL, 'negotiated older version');
  const { tools } = await client.listTools(undefined, REQUEST);
  assert.equal(tools.length, EXPECTED_TOOLS.length);
  checkTraits(tools);  // the same records in every revision
  await checkStructured(
    (name, args) => client.callTool({ name, arguments: args }, undefined, REQUEST), work, false);
  const unknown = textOf(await client.callTool({ name: 'x', arguments: {} }, undefined, REQUEST));
  assert.deepEqual(unknown, { text: '未知工具: x', isError: true });
  assert.deepEqual(await client.ping(REQUEST), {});
}

// A loopback site playing Baidu's result page, two hit pages and a file.
async function withSite(body) {
  const big = Buffer.alloc(3 * 1024 * 1024 + 7, 7);
  const site = http.createServer((req, res) => {
    const url = new URL(req.url, 'http://x');
    const root = `http://127.0.0.1:${site.address().port}`;
    const html = (text) => {
      res.writeHead(200, { 'Content-Type': 'text/html; charset=utf-8' });
      res.end(text);
    };
    if (url.pathname === '/s') {
      html(`<html><body><div id="content_left">
        <div class="c-container"><h3><a href="${root}/p1">第一篇</a></h3><div class="c-abstract">摘要一</div></div>
        <div class="c-container"><h3><a href="${root}/p2">第二篇</a></h3><div class="c-abstract">摘要二</div></div>
        </div></body></html>`);
    } else if (url.pathname === '/p1' || url.pathname === '/p2') {
      const p = '<p>这是一段足够长的正文，用来检查页面内容的提取和转换是否正常工作。</p>'.repeat(4);
      html(`<html><head><title>页</title></head><body><article><h2>${url.pathname}</h2>${p}</article></body></html>`);
    } else if (url.pathname === '/files/big.bin') {
      res.writeHead(200, { 'Content-Length': big.length });
      res.end(big);
    } else {
      res.writeHead(404);
      res.end();
    }
  });
  await new Promise((resolve) => site.listen(0, '127.0.0.1', resolve));
  try {
    await body(`http://127.0.0.1:${site.address().port}`, big.length);
  } finally {
    site.close();
  }
}

// One search and one download against the loopback site, with progress.
async function webTools(root, size) {
  await withServer(undefined, async ({ client, work }) => {
    const progress = [];
    const onprogress = (p) => progress.push(p);
    const found = textOf(await client.callTool(
      { name: 'web_search', arguments: { query: '测试 查询' } }, undefined, { ...REQUEST, onprogress }));
    assert.equal(found.isError, false, found.text);
    const hits = JSON.parse(found.text);
    assert.deepEqual(hits.map((h) => [h.title, h.url]), [['第一篇', `${root}/p1`], ['第二篇', `${root}/p2`]]);
    for (const hit of hits) assert.match(hit.content, /足够长的正文/);
    // The client drops notifications that arrive in the same read as the
    // answer (it forgets the token when the answer comes), so the last ones
    // may be gone; the first comes well before.
    assert.ok(progress.length >= 1, `search progress: ${JSON.stringify(progress)}`);
    assert.equal(progress[0].message, '正在使用 baidu 搜索');

    const fetched = textOf(await client.callTool(
      { name: 'fetch_web_content', arguments: { url: `${root}/p1` } }, undefined, REQUEST));
    assert.equal(fetched.text, hits[0].content, 'fetch_web_content gives what the search gave');

    progress.length = 0;
    const dir = path.join(work, 'dl');
    const saved = textOf(await client.callTool(
      { name: 'download_file', arguments: { url: `${root}/files/big.bin?x=1`, download_dir: dir } },
      undefined, { ...REQUEST, onprogress }));
    assert.deepEqual(saved, { text: `文件已成功下载到: ${dir}/big.bin`, isError: false });
    assert.equal(fs.statSync(path.join(dir, 'big.bin')).size, size);
    assert.ok(progress.length >= 1, `download progress: ${JSON.stringify(progress)}`);
    for (const p of progress) assert.ok(p.total === size && p.progress <= size, JSON.stringify(p));
  }, { QELO_BAIDU_URL: root });
}

// A small answer bound: results with structured content that cannot fit
// reach the client as failed calls, never as results it refuses.
async function smallBound({ client, work }) {
  await client.listTools(undefined, REQUEST);  // the client learns the output schemas
  await checkStructuredPastTheBound(
    (name, args) => client.callTool({ name, arguments: args }, undefined, REQUEST), work);
}

const checks = [
  ['latest protocol', () => withServer(undefined, latestProtocol)],
  ['structured results past a small bound',
    () => withServer(undefined, smallBound, { QELO_MAX_MESSAGE_BYTES: String(SMALL_BOUND) })],
  ['every file tool', () => withServer(undefined, everyFileTool)],
  ['web tools', () => withSite(webTools)],
  [`protocol ${OLDER_PROTOCOL}`, () => withServer(OLDER_PROTOCOL, olderProtocol)],
];
await runChecks(checks);
