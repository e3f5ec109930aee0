#!/usr/bin/env node
// A minimal MCP server in line framing, used only to test client.mjs and its
// C++ runner without any of the real servers: tool "echo" answers its
// arguments as text, tool "fail" answers JSON-RPC error -32603, and every
// request is also noted on standard error.
import { createInterface } from 'node:readline';

const tools = [
  { name: 'echo', description: 'Echo the arguments', inputSchema: { type: 'object', properties: {} } },
  { name: 'fail', description: 'Always fail', inputSchema: { type: 'object', properties: {} } },
];

function reply(id, body) {
  process.stdout.write(`${JSON.stringify({ jsonrpc: '2.0', id, ...body })}\n`);
}

const lines = createInterface({ input: process.stdin });
lines.on('line', (line) => {
  if (line.trim() === '') return;
  const message = JSON.parse(line);
  process.stderr.write(`echo-server: ${message.method ?? 'response'}\n`);
  if (message.id === undefined) return;  // a notification
  switch (message.method) {
    case 'initialize':
      reply(message.id, {
        result: { protocolVersion: '2025-06-18', capabilities: { tools: {} }, serverInfo: { name: 'echo-server', version: '1.0.0' } },
      });
      break;
    case 'tools/list':
      reply(message.id, { result: { tools } });
      break;
    case 'tools/call':
      if (message.params.name === 'echo') {
        reply(message.id, { result: { content: [{ type: 'text', text: JSON.stringify(message.params.arguments) }] } });
      } else {
        reply(message.id, { error: { code: -32603, message: `Tool execution error: Unknown tool: ${message.params.name}` } });
      }
      break;
    default:
      reply(message.id, { error: { code: -32601, message: `Method not found: ${message.method}` } });
  }
});
