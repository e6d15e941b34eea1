// Runs tool calls through the official MCP client (SDK 1.32.2) with the
// server started exactly as SDK hosts start it: the transport's default
// environment (HOME, LOGNAME, PATH, SHELL, TERM, USER of this process),
// plus only what the plan's "env" adds, as a host configuration's "env"
// block would.
//
//   node host_session.mjs PLAN.json
//
// PLAN: {"command": "...", "args": [...], "env": {...}, "calls": [[tool, arguments], ...]}
// Prints one JSON line: {"environment": [names the server started with],
// "results": [{"text": ..., "isError": ...}, ...]}.
import fs from 'node:fs';
import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StdioClientTransport } from '@modelcontextprotocol/sdk/client/stdio.js';

const REQUEST = { timeout: 60_000 };
const plan = JSON.parse(fs.readFileSync(process.argv[2], 'utf8'));
const transport = new StdioClientTransport({
  command: plan.command,
  args: plan.args ?? [],
  ...(plan.env ? { env: plan.env } : {}),
  stderr: 'inherit',
});
const client = new Client({ name: 'qelo-host-session', version: '1.0.0' });
await client.connect(transport);
// The server's environment as it started (the wrapper execs the server in
// its own process).
const environment = fs.readFileSync(`/proc/${transport.pid}/environ`, 'utf8')
  .split('\0').filter(Boolean).map((entry) => entry.slice(0, entry.indexOf('=')));
const results = [];
for (const [name, args] of plan.calls) {
  const result = await client.callTool({ name, arguments: args }, undefined, REQUEST);
  results.push({ text: result.content[0].text, isError: result.isError === true });
}
await client.close();
console.log(JSON.stringify({ environment: environment.sort(), results }));
