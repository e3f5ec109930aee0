#!/usr/bin/env node
// Drives a server program through the official MCP TypeScript SDK client over
// stdio (line framing): connect and initialize, list the tools, make each
// requested tool call in order, and print one JSON report on standard output.
//
// Usage:
//   node client.mjs [--cwd DIR] [--env NAME=VALUE]... [--unset-env NAME]...
//                   [--call NAME ARGS_JSON]... [--calls FILE] [--timeout MS]
//                   -- COMMAND [ARG...]
//
//   --calls FILE  a JSON array of {"name": ..., "arguments": {...}}, made after
//                 the --call ones.
//   --timeout MS  limit of each request (default 10000).
//
// Report:
//   {"protocolVersion", "serverInfo", "capabilities", "tools",
//    "calls": [{"name", "arguments", "result"} | {"name", "arguments", "error": {"code", "message"[, "data"]}}],
//    "messages": [{"direction": "sent" | "received", "message": {...}}],
//    "serverStderr": "..."}
// Exit status 0 when the whole session ran; 1 on a protocol failure (could not
// connect, initialize or list tools, a request timed out, the connection
// closed, a reply the SDK refused), with "failure" in the report; 2 on bad
// usage. A JSON-RPC error answer to a tool call is recorded, not a failure.

import { readFileSync } from 'node:fs';
import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StdioClientTransport } from '@modelcontextprotocol/sdk/client/stdio.js';
import { ErrorCode, McpError } from '@modelcontextprotocol/sdk/types.js';

function usage(message) {
  process.stderr.write(`client.mjs: ${message}\n`);
  process.exit(2);
}

function parseArgs(argv) {
  const options = { cwd: undefined, env: [], calls: [], timeout: 10000, command: undefined, args: [] };
  let i = 0;
  const next = (flag) => {
    if (i + 1 >= argv.length) usage(`${flag} needs a value`);
    i += 1;
    return argv[i];
  };
  for (; i < argv.length; i += 1) {
    const arg = argv[i];
    if (arg === '--') {
      options.command = argv[i + 1];
      options.args = argv.slice(i + 2);
      break;
    } else if (arg === '--cwd') {
      options.cwd = next(arg);
    } else if (arg === '--env') {
      const pair = next(arg);
      const eq = pair.indexOf('=');
      if (eq <= 0) usage(`--env wants NAME=VALUE, got ${pair}`);
      options.env.push([pair.slice(0, eq), pair.slice(eq + 1)]);
    } else if (arg === '--unset-env') {
      options.env.push([next(arg), undefined]);
    } else if (arg === '--call') {
      const name = next(arg);
      const text = next(arg);
      let args;
      try {
        args = JSON.parse(text);
      } catch (e) {
        usage(`arguments of --call ${name} are not JSON: ${e.message}`);
      }
      options.calls.push({ name, arguments: args });
    } else if (arg === '--calls') {
      const file = next(arg);
      let list;
      try {
        list = JSON.parse(readFileSync(file, 'utf8'));
      } catch (e) {
        usage(`cannot read the calls file ${file}: ${e.message}`);
      }
      if (!Array.isArray(list)) usage(`the calls file ${file} must hold a JSON array`);
      for (const call of list) {
        if (typeof call?.name !== 'string') usage(`every call in ${file} needs a string "name"`);
        options.calls.push({ name: call.name, arguments: call.arguments ?? {} });
      }
    } else if (arg === '--timeout') {
      options.timeout = Number(next(arg));
      if (!Number.isFinite(options.timeout) || options.timeout <= 0) usage('--timeout wants a positive number');
    } else {
      usage(`unknown argument ${arg}`);
    }
  }
  if (!options.command) usage('no server command given after --');
  return options;
}

/// The message of an McpError without the "MCP error {code}: " prefix the SDK adds.
function errorRecord(error) {
  const prefix = `MCP error ${error.code}: `;
  const message = error.message.startsWith(prefix) ? error.message.slice(prefix.length) : error.message;
  const record = { code: error.code, message };
  if (error.data !== undefined) record.data = error.data;
  return record;
}

/// Errors that mean the session itself broke rather than the server answering an error.
function isProtocolFailure(error) {
  if (!(error instanceof McpError)) return true;
  return error.code === ErrorCode.RequestTimeout || error.code === ErrorCode.ConnectionClosed;
}

async function main() {
  const options = parseArgs(process.argv.slice(2));
  const env = { ...process.env };
  for (const [name, value] of options.env) {
    if (value === undefined) delete env[name];
    else env[name] = value;
  }

  const report = { calls: [], messages: [], serverStderr: '' };
  const transport = new StdioClientTransport({
    command: options.command,
    args: options.args,
    cwd: options.cwd,
    env,
    stderr: 'pipe',
  });
  transport.stderr?.on('data', (chunk) => {
    report.serverStderr += chunk.toString('utf8');
  });

  // Keep a transcript of every message in both directions.
  const send = transport.send.bind(transport);
  transport.send = async (message, ...rest) => {
    report.messages.push({ direction: 'sent', message });
    return send(message, ...rest);
  };
  const client = new Client({ name: 'corvel-interop-test', version: '1.0.0' }, { capabilities: {} });
  const requestOptions = { timeout: options.timeout };

  let failure;
  try {
    const connecting = client.connect(transport, requestOptions);
    // The client installs its own onmessage in connect(); wrap it afterwards.
    const onmessage = transport.onmessage;
    transport.onmessage = (message, ...rest) => {
      report.messages.push({ direction: 'received', message });
      return onmessage?.(message, ...rest);
    };
    await connecting;
    const initialize = report.messages.find((m) => m.direction === 'received' && m.message.result?.protocolVersion);
    report.protocolVersion = initialize?.message.result.protocolVersion;
    report.serverInfo = client.getServerVersion();
    report.capabilities = client.getServerCapabilities();

    const listed = await client.listTools(undefined, requestOptions);
    report.tools = listed.tools;

    for (const call of options.calls) {
      const entry = { name: call.name, arguments: call.arguments };
      report.calls.push(entry);
      try {
        entry.result = await client.callTool({ name: call.name, arguments: call.arguments }, undefined, requestOptions);
      } catch (error) {
        if (isProtocolFailure(error)) throw error;
        entry.error = errorRecord(error);
      }
    }
  } catch (error) {
    failure = error instanceof Error ? `${error.name}: ${error.message}` : String(error);
  }

  try {
    await client.close();
  } catch (error) {
    failure ??= `closing the connection failed: ${error.message}`;
  }
  // Give the server's last standard error bytes a moment to arrive.
  await new Promise((resolve) => setTimeout(resolve, 50));

  if (failure !== undefined) report.failure = failure;
  process.stdout.write(`${JSON.stringify(report, null, 2)}\n`);
  if (failure !== undefined) {
    process.stderr.write(`client.mjs: ${failure}\n`);
    process.exitCode = 1;
  }
}

main().catch((error) => {
  process.stderr.write(`client.mjs: ${error?.stack ?? error}\n`);
  process.exit(1);
});
