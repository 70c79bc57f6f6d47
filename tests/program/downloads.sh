#!/usr/bin/env bash
# Attachments saved by the real Mivra, the save dialog driven from outside as a
# user would: the chosen path holds either the earlier file or the whole new
# body, never a part, whatever fails and however the application ends; no
# temporary file stays beside it.
set -u
build=$1
source "$(dirname "$0")/../support/common.sh"
need_display

# large.bin is 16 MiB, sent at 2 MiB/s.
start_devserver --faults --large-bytes $((16 << 20)) --large-rate $((2 << 20)) --quiet
new_profile
saved=$tmp/saved
mkdir -p "$saved"

# save <row y> <path> [replace]: clicks an attachment and answers the save dialog.
save() {
  click 200 "$1"
  save_as "$2" "${3:-}"
}

# expect <path> <content>: the file holds exactly that ("" for no file).
expect() {
  if [ -z "$2" ]; then
    [ ! -e "$1" ] || fail "$1 exists"
  else
    [ "$(cat "$1" 2>/dev/null)" = "$2" ] || fail "$1 holds '$(head -c 40 "$1" 2>/dev/null)', not '$2'"
  fi
}

# only <names...>: the download directory holds these names and nothing else.
only() {
  local found
  found=$(ls -A "$saved" | sort | tr '\n' ' ')
  [ "$found" = "$* " ] || fail "the download directory holds: $found"
}

# dismiss: presses 确定 on the outcome dialog.
dismiss() {
  xdotool windowfocus --sync "$win"
  sleep 0.4
  keys Return
  sleep 0.4
}

# Mivra's writes beyond 4 MiB fail: the file size limit stands in for a full
# disk (the test cannot count on mounting a small file system).
start_limited() {
  run=$((run + 1))
  err=$tmp/mivra.$run.err
  (
    ulimit -f 4096
    trap '' XFSZ
    HOME="$profile" exec "$build/bin/Mivra"
  ) 2>"$err" &
  pid=$!
}

start_limited
login_screen
sign_in

echo earlier >"$saved/report.txt"
save 108 "$saved/report.txt" replace
wait_line "下载进度: 100%"
"$build/bin/mivra-devserver" --dump 1 >"$tmp/expected"
for _ in $(seq 50); do cmp -s "$tmp/expected" "$saved/report.txt" && break; sleep 0.1; done
cmp -s "$tmp/expected" "$saved/report.txt" || fail "report.txt is not the whole new body"
only report.txt
dismiss
echo "success over an existing file"

echo earlier >"$saved/missing.txt"
save 348 "$saved/missing.txt" replace
wait_line "_showErrorDialog 下载失败: 文件不存在（HTTP 404）"
expect "$saved/missing.txt" earlier
dismiss
echo "404 over an existing file"

echo earlier >"$saved/cut.bin"
save 388 "$saved/cut.bin" replace
wait_line "_showErrorDialog 下载失败: " 2
expect "$saved/cut.bin" earlier
dismiss
save 388 "$saved/cut-new.bin"
wait_line "_showErrorDialog 下载失败: " 3
expect "$saved/cut-new.bin" ""
dismiss
echo "body cut after the headers"

save 468 "$saved/hops.txt"
wait_line "_showErrorDialog 下载失败: " 4
expect "$saved/hops.txt" ""
dismiss
echo "six redirects"

click 200 428
wait_line "下载文件名: 名字.txt"
window_named 保存文件
xdotool windowfocus --sync "$found"
keys Escape
wait_line "用户取消了保存"
echo "a name behind a redirect"

echo earlier >"$saved/big.bin"
save 228 "$saved/big.bin" replace
wait_line "_showErrorDialog 下载失败: 写入文件失败（" 1 30
expect "$saved/big.bin" earlier
dismiss
echo "a write that fails (file size limit)"
only big.bin cut.bin missing.txt report.txt

# Quitting while a body arrives: Ctrl+Q, then SIGTERM as a logout sends it.
progress=$(grep -c -F "下载进度: " "$err")
save 228 "$saved/big.bin" replace
wait_line "下载进度: " $((progress + 1))
xdotool windowfocus --sync "$win"
keys ctrl+q
wait_exit 20
[ "$status" = 0 ] || fail "exit status $status after Ctrl+Q during a download"
# The quit ended the run, not the file size limit.
[ "$(grep -c -F "_showErrorDialog 下载失败: 写入文件失败" "$err")" = 1 ] || fail "the download failed before the quit"
expect "$saved/big.bin" earlier
only big.bin cut.bin missing.txt report.txt
echo "Ctrl+Q during the body"

start_mivra
login_screen
keys Return  # the remembered account
wait_line "onLoadStop: http://127.0.0.1:$port/src/boxList.php"
mivra_window
sleep 1
save 228 "$saved/big.bin" replace
wait_line "下载进度: " 1
kill -TERM "$pid"
wait_exit 20
[ "$status" = 0 ] || fail "exit status $status after SIGTERM during a download"
expect "$saved/big.bin" earlier
only big.bin cut.bin missing.txt report.txt
echo "SIGTERM during the body"
echo PASS
