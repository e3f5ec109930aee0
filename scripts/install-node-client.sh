#!/usr/bin/env bash
# Installs the MCP SDK client used by the interoperability tests, when node and
# npm are present. Without them those tests skip themselves with a message.
set -euo pipefail
cd "$(dirname "$0")/../tests/mcp-sdk-client"
if ! command -v node >/dev/null 2>&1 || ! command -v npm >/dev/null 2>&1; then
  echo "install-node-client: node or npm not found; the MCP SDK client tests will be skipped"
  exit 0
fi
if [ ! -d node_modules/@modelcontextprotocol/sdk ]; then
  npm ci --no-audit --no-fund --loglevel=error
fi
