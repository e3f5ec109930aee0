#!/usr/bin/env bash
# demo.sh BUILD_DIR
#
# Copies examples/vault to a scratch folder and drives a short scripted MCP
# session (Content-Length framing) against each server program found in
# BUILD_DIR: pelmora (files), tandrel (git), lorvex (search). Every request
# is printed as sent and every reply as received, with tool result texts
# unescaped. A server that has not been built yet is skipped with a note.
#
# Exit status: 0 when every server that exists answered every request.
set -uo pipefail
export LC_ALL=C  # lengths and reads count bytes
trap "" PIPE    # a server that has gone fails the write instead of ending the demo

if [ $# -ne 1 ]; then
  echo "usage: $0 BUILD_DIR" >&2
  exit 2
fi
build_dir=$(cd "$1" 2>/dev/null && pwd) || { echo "demo: no build folder $1" >&2; exit 2; }
repo_dir=$(cd "$(dirname "$0")/.." && pwd)
scratch=$(mktemp -d "${TMPDIR:-/tmp}/corvel-demo.XXXXXX")
failures=0
reply_timeout=30

cleanup() { rm -rf "$scratch"; }
trap cleanup EXIT

if [ -t 1 ]; then
  bold=$'\e[1m' dim=$'\e[2m' reset=$'\e[0m'
else
  bold='' dim='' reset=''
fi

# --- printing ---------------------------------------------------------------

# Prints a compact JSON text with two-space indentation.
pretty_json() {
  local s=$1 out='' indent='' c next i in_str=0 esc=0
  for ((i = 0; i < ${#s}; i++)); do
    c=${s:i:1}
    if ((in_str)); then
      out+=$c
      if ((esc)); then esc=0
      elif [[ $c == '\' ]]; then esc=1
      elif [[ $c == '"' ]]; then in_str=0
      fi
      continue
    fi
    case $c in
      '"') in_str=1; out+=$c ;;
      '{' | '[')
        next=${s:i+1:1}
        if [[ ($c == '{' && $next == '}') || ($c == '[' && $next == ']') ]]; then
          out+=$c$next
          i=$((i + 1))
        else
          indent+='  '
          out+=$c$'\n'$indent
        fi
        ;;
      '}' | ']') indent=${indent:2}; out+=$'\n'$indent$c ;;
      ',') out+=,$'\n'$indent ;;
      ':') out+=': ' ;;
      *) out+=$c ;;
    esac
  done
  printf '%s\n' "$out"
}

# Prints the unescaped value of the first "text" string member of a reply;
# fails when there is none.
text_member() {
  local s=$1 rest out='' c i
  rest=${s#*\"text\":\"}
  [[ $rest == "$s" ]] && return 1
  for ((i = 0; i < ${#rest}; i++)); do
    c=${rest:i:1}
    if [[ $c == '\' ]]; then
      i=$((i + 1))
      c=${rest:i:1}
      case $c in
        n) out+=$'\n' ;;
        t) out+=$'\t' ;;
        r) ;;
        b | f) ;;
        u) out+="\\u${rest:i+1:4}"; i=$((i + 4)) ;;
        *) out+=$c ;;
      esac
    elif [[ $c == '"' ]]; then
      break
    else
      out+=$c
    fi
  done
  printf '%s\n' "$out"
}

# Shows one reply readably: tool and resource texts unescaped, the tool list
# as names, everything else as indented JSON.
show_reply() {
  local reply=$1 method=$2 names='' rest=$1 text
  printf '%s<-%s ' "$bold" "$reset"
  if [[ $method == tools/list && $reply == *'"tools":['* ]]; then
    while [[ $rest =~ \"name\":\"([^\"]*)\" ]]; do
      names+="${names:+, }${BASH_REMATCH[1]}"
      rest=${rest#*\"name\":\""${BASH_REMATCH[1]}"\"}
    done
    printf '%s\n   tools: %s\n' "${reply:0:100}..." "$names"
  elif text=$(text_member "$reply"); then
    [[ $reply == *'"isError":true'* ]] && printf '(isError) '
    printf '%s\n' "${dim}${reply:0:100}...${reset}"
    printf '%s\n' "$text" | sed 's/^/   | /'
  else
    pretty_json "$reply" | sed '1!s/^/   /'
  fi
}

# --- one server session -----------------------------------------------------

server_pid=''
server_gone=0
next_id=0

# start_server NAME WORKDIR COMMAND [ENV=VALUE...]
start_server() {
  local name=$1 workdir=$2 program=$3
  shift 3
  coproc SERVER {
    cd "$workdir" && exec env -u MCP_DEBUG HOME="$scratch/home" "$@" "$program" 2>"$scratch/$name.stderr"
  }
  server_pid=$SERVER_PID  # set by coproc
  server_gone=0
  next_id=0
}

stop_server() {
  local status input=${SERVER[1]}
  exec {input}>&-
  wait "$server_pid"
  status=$?
  printf '%s(standard input closed; %s exited with status %d)%s\n' "$dim" "$1" "$status" "$reset"
  if [ -s "$scratch/$1.stderr" ]; then
    echo "standard error of $1:"
    sed 's/^/   /' "$scratch/$1.stderr"
  fi
  [ "$status" -eq 0 ] || failures=$((failures + 1))
}

# Writes one Content-Length frame holding BODY.
send_frame() {
  printf 'Content-Length: %d\r\n\r\n%s' "${#1}" "$1" >&"${SERVER[1]}"
}

# Reads one Content-Length frame into REPLY_BODY.
read_frame() {
  local header length
  local _separator  # the blank line after the header, dropped
  IFS= read -r -t "$reply_timeout" header <&"${SERVER[0]}" || return 1
  header=${header%$'\r'}
  length=${header#Content-Length: }
  [[ $length =~ ^[0-9]+$ ]] || return 1
  IFS= read -r -t "$reply_timeout" _separator <&"${SERVER[0]}" || return 1
  IFS= read -r -t "$reply_timeout" -N "$length" REPLY_BODY <&"${SERVER[0]}" || return 1
}

# request METHOD [PARAMS_JSON]: sends a request and shows the reply.
request() {
  local method=$1 params=${2-} body
  next_id=$((next_id + 1))
  body="{\"jsonrpc\":\"2.0\",\"id\":$next_id,\"method\":\"$method\"${params:+,\"params\":$params}}"
  printf '\n%s->%s %s\n' "$bold" "$reset" "$body"
  if ((server_gone)); then
    echo "!! not sent: the server has stopped"
    return
  fi
  send_frame "$body"
  if read_frame; then
    show_reply "$REPLY_BODY" "$method"
  else
    echo "!! no reply to $method"
    failures=$((failures + 1))
    kill -0 "$server_pid" 2>/dev/null || server_gone=1
  fi
}

# notify METHOD: sends a notification, which gets no reply.
notify() {
  local body="{\"jsonrpc\":\"2.0\",\"method\":\"$1\"}"
  printf '\n%s->%s %s\n%s   (notification: no reply)%s\n' "$bold" "$reset" "$body" "$dim" "$reset"
  ((server_gone)) || send_frame "$body"
}

# call TOOL ARGUMENTS_JSON
call() {
  request tools/call "{\"name\":\"$1\",\"arguments\":$2}"
}

initialize() {
  request initialize '{"protocolVersion":"2025-06-18","capabilities":{},"clientInfo":{"name":"corvel-demo","version":"1.0.0"}}'
  notify notifications/initialized
}

banner() {
  printf '\n%s==== %s ====%s\n' "$bold" "$1" "$reset"
}

# Finds a built program: BUILD_DIR/PACKAGE/PROGRAM, else anywhere below BUILD_DIR.
find_program() {
  local package=$1 program=$2 found
  if [ -x "$build_dir/$package/$program" ]; then
    printf '%s\n' "$build_dir/$package/$program"
    return 0
  fi
  found=$(find "$build_dir" -maxdepth 4 -type f -name "$program" -perm -u+x 2>/dev/null | head -n 1)
  [ -n "$found" ] && printf '%s\n' "$found"
}

# --- the sessions -----------------------------------------------------------

vault="$scratch/vault"
mkdir -p "$scratch/home"
cp -R "$repo_dir/examples/vault" "$vault"
echo "Example vault copied to $vault"

if pelmora=$(find_program filesystem-server pelmora); then
  banner "pelmora: file tools ($pelmora)"
  start_server pelmora "$vault" "$pelmora"
  initialize
  request tools/list
  call list_files '{}'
  call read_file '{"path":"Welcome.md"}'
  call search_files '{"pattern":"*.md","path":"journal"}'
  call write_file '{"path":"ideas/From the demo.md","content":"# From the demo\n\nWritten by pelmora. #demo\n"}'
  call move_file '{"source":"ideas/From the demo.md","destination":"ideas/Demo note.md"}'
  call read_file '{"path":"../outside.md"}'
  request resources/read '{"uri":"file://vault-info"}'
  stop_server pelmora
else
  banner "pelmora: not built in $build_dir, skipped"
fi

if tandrel=$(find_program git-server tandrel); then
  banner "tandrel: git tools ($tandrel)"
  start_server tandrel "$vault" "$tandrel" VAULT_PATH="$vault"
  initialize
  request tools/list
  call git_init '{}'
  # Commits need an author; the demo's own repository gets one.
  printf '[user]\n\tname = Corvel Demo\n\temail = demo@example.invalid\n' >>"$vault/.git/config"
  call git_status '{}'
  call git_add '{"files":["Welcome.md","Reading List.md","projects/Garden Plan.md"]}'
  call git_commit '{"message":"Import part of the example vault"}'
  call git_log '{"limit":5}'
  call git_branch '{}'
  stop_server tandrel
else
  banner "tandrel: not built in $build_dir yet, skipped"
fi

if lorvex=$(find_program search-server lorvex); then
  banner "lorvex: search tools ($lorvex)"
  start_server lorvex "$vault" "$lorvex"
  initialize
  request tools/list
  sleep 1  # the index built at start-up becomes searchable after its first reload
  call search_content '{"query":"starter","max_results":5}'
  call search_by_tag '{"tags":["garden","baking"]}'
  call find_links '{"target":"Welcome"}'
  call find_orphaned_notes '{}'
  call extract_highlights '{"group_by_file":true}'
  stop_server lorvex
else
  banner "lorvex: not built in $build_dir yet, skipped"
fi

echo
if [ "$failures" -ne 0 ]; then
  echo "Demo finished with $failures failure(s)."
  exit 1
fi
echo "Demo finished."
