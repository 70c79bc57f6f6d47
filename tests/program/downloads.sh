#!/usr/bin/env bash
# Attachments saved by the real Mivra, the save dialog driven from outside as a
# user would. Every download is the web engine's, inside the page's session
# (a cookie scoped to /src/ here): each row checks the name proposed, the bytes
# saved, the outcome dialog and how often the server served the file (once).
# The chosen path holds either the earlier file or the whole new body, never a
# part, whatever fails and however the application ends; nothing is left
# beside it.
set -u
build=$1
source "$(dirname "$0")/../support/common.sh"
need_display

# large.bin is 16 MiB, sent at 2 MiB/s.
start_devserver --faults --cookie-session --cookie-path /src/ --large-bytes $((16 << 20)) --large-rate $((2 << 20)) --quiet
new_profile
saved=$tmp/saved
mkdir -p "$saved"

# The rows of the development server's mailbox: attachments on the left
# (40 px apart), more ways to download on the right.
left=200
right=760
y_of() { echo $((108 + 40 * $1)); }
report=$(y_of 0) large=$(y_of 3) gzip=$(y_of 4) redirected=$(y_of 5) missing=$(y_of 6) cut=$(y_of 8)
renamed=$(y_of 9) zip=$(y_of 10)
view=108 eml=148 note=188

# served <id>: how often the server has served attachment <id> (0: the zip form).
served() {
  exec 3<>"/dev/tcp/127.0.0.1/$port" || fail "no development server to ask"
  printf 'GET /control/count?id=%s HTTP/1.0\r\n\r\n' "$1" >&3
  tail -1 <&3
  exec 3<&-
}

# expect <path> <content>: the file holds exactly that ("" for no file).
expect() {
  if [ -z "$2" ]; then
    [ ! -e "$1" ] || fail "$1 exists"
  else
    [ "$(cat "$1" 2>/dev/null)" = "$2" ] || fail "$1 holds '$(head -c 40 "$1" 2>/dev/null)', not '$2'"
  fi
}

# only <names...>: the download directory holds these names and nothing else,
# hidden ones included.
only() {
  local found
  found=$(find "$saved" -mindepth 1 -maxdepth 1 -printf '%f\n' | sort | tr '\n' ' ')
  [ "$found" = "$* " ] || fail "the download directory holds: $found"
}

# dismiss: presses 确定 on the outcome dialog.
dismiss() {
  xdotool windowfocus --sync "$win"
  sleep 0.4
  keys Return
  sleep 0.4
}

# row <x> <y> <name> <file> <id> <outcome> [expected bytes file] [replace]:
# clicks the link at x,y, checks the name that the save dialog proposes,
# saves to <file>, and waits for the outcome: "success" (the file then holds
# the expected bytes) or the start of the error dialog's message. Attachment
# <id> (or "-") was served exactly once more.
row() {
  local x=$1 y=$2 name=$3 file=$4 id=$5 outcome=$6 bytes=${7:-} replace=${8:-} before=0 errors named
  [ "$id" = - ] || before=$(served "$id")
  errors=$(grep -c -F "_showErrorDialog " "$err")
  named=$(grep -c -F "下载文件名: $name" "$err")
  click "$x" "$y"
  wait_line "下载文件名: $name" $((named + 1))
  save_as "$file" "$replace"
  if [ "$outcome" = success ]; then
    for _ in $(seq 100); do cmp -s "$bytes" "$file" && break; sleep 0.1; done
    cmp -s "$bytes" "$file" || fail "$file is not what the server sent"
    wait_line "保存到: $file"
    # The user's own file, with the modes his umask gives (the profile's are private).
    [ ! -f "$file" ] || [ "$(stat -c %a "$file")" = "$(printf '%o' $((0666 & ~0$(umask))))" ] ||
      fail "$file has modes $(stat -c %a "$file")"
  else
    wait_line "_showErrorDialog 下载失败: $outcome" "$((errors + 1))"
  fi
  [ "$id" = - ] || [ "$(served "$id")" = $((before + 1)) ] || fail "attachment $id was served $(($(served "$id") - before)) times"
  # No window of its own is left open, whatever opened one.
  [ "$(xdotool search --onlyvisible --name '^Mivra$' 2>/dev/null | wc -l)" = 1 ] || fail "another window stayed open"
  dismiss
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

for id in 1 5 6; do "$build/bin/mivra-devserver" --dump $id >"$tmp/expected.$id"; done
"$build/bin/mivra-devserver" --dump zip >"$tmp/expected.zip"
"$build/bin/mivra-devserver" --dump eml >"$tmp/expected.eml"
printf '明天开会' >"$tmp/expected.note"

echo earlier >"$saved/report.txt"
row $left "$report" 年度报告.txt "$saved/report.txt" 1 success "$tmp/expected.1" replace
only report.txt
echo "the session's cookie scoped to a path; over an existing file"

row $left "$gzip" 压缩.txt "$saved/gzip.txt" 5 success "$tmp/expected.5"
row $left "$redirected" redirect.txt "$saved/redirect.txt" 6 success "$tmp/expected.6"
row $left "$zip" mails.zip "$saved/mails.zip" 0 success "$tmp/expected.zip"
echo "gzip, behind a redirect, a posted form"

row $right $view 年度报告.txt "$saved/view.txt" 1 success "$tmp/expected.1"
row $right $eml 第四季度报告.eml "$saved/mail.eml" - success "$tmp/expected.eml"
row $right $note 便条.txt "$saved/note.txt" - success "$tmp/expected.note"
echo "a link with a target, a file the page built (blob:), a data: link"

# A missing attachment: the server's own page says so in the mailbox; there
# is nothing to save, and back leads to the mailbox.
before=$(served 7)
click $left "$missing"
wait_line "onLoadStop: http://127.0.0.1:$port/src/get.php?_uid=7"
[ "$(served 7)" = $((before + 1)) ] || fail "the missing attachment was asked for more than once"
grep -q -F "下载文件名: missing.txt" "$err" && fail "a save dialog for a missing attachment"
keys alt+Left
wait_line "onLoadStop: http://127.0.0.1:$port/src/boxList.php" 2
mailbox_drawn
echo "a missing attachment"

# (The engine tries a cut body again by itself: the server's count is not
# checked here.)
echo earlier >"$saved/cut.bin"
row $left "$cut" cut.bin "$saved/cut.bin" - "" "" replace
expect "$saved/cut.bin" earlier
row $left "$cut" cut.bin "$saved/cut-new.bin" - ""
expect "$saved/cut-new.bin" ""
echo "body cut after the headers"

click $left "$renamed"
wait_line "下载文件名: 名字.txt"
window_named 保存文件
xdotool windowfocus --sync "$found"
keys Escape
wait_line "用户取消了保存"
sleep 0.5
only cut.bin gzip.txt mail.eml mails.zip note.txt redirect.txt report.txt view.txt
echo "cancelled: nothing written"

echo earlier >"$saved/big.bin"
row $left "$large" large.bin "$saved/big.bin" 4 "" "" replace
expect "$saved/big.bin" earlier
echo "a write that fails (file size limit)"
only big.bin cut.bin gzip.txt mail.eml mails.zip note.txt redirect.txt report.txt view.txt

# Quitting while a body arrives: Ctrl+Q, then SIGTERM as a logout sends it.
progress=$(grep -c -F "下载进度: " "$err")
click $left "$large"
save_as "$saved/big.bin" replace
wait_line "下载进度: " $((progress + 1))
xdotool windowfocus --sync "$win"
keys ctrl+q
wait_exit 20
[ "$status" = 0 ] || fail "exit status $status after Ctrl+Q during a download"
# The quit ended the run, not the file size limit.
[ "$(grep -c -F "_showErrorDialog 下载失败: " "$err")" = 3 ] || fail "the download failed before the quit"
expect "$saved/big.bin" earlier
only big.bin cut.bin gzip.txt mail.eml mails.zip note.txt redirect.txt report.txt view.txt
echo "Ctrl+Q during the body"

start_mivra
login_screen
keys Return  # the remembered account
wait_line "onLoadStop: http://127.0.0.1:$port/src/boxList.php"
mivra_window
mailbox_drawn
click $left "$large"
save_as "$saved/big.bin" replace
wait_line "下载进度: " 1
kill -TERM "$pid"
wait_exit 20
[ "$status" = 0 ] || fail "exit status $status after SIGTERM during a download"
expect "$saved/big.bin" earlier
only big.bin cut.bin gzip.txt mail.eml mails.zip note.txt redirect.txt report.txt view.txt
echo "SIGTERM during the body"

# While a body arrives, its part file stands beside the chosen one, named
# after it; Escape on the progress card stops the download, and the earlier
# file stays as it was.
start_mivra
login_screen
keys Return
wait_line "onLoadStop: http://127.0.0.1:$port/src/boxList.php"
mivra_window
mailbox_drawn
progress=$(grep -c -F "下载进度: " "$err")
click $left "$large"
save_as "$saved/big.bin" replace
wait_line "下载进度: " $((progress + 1))
[ -e "$saved/big.bin.mivra-part.download" ] || fail "no part file named after the file: $(ls -A "$saved")"
xdotool windowfocus --sync "$win"
keys Escape
wait_line "下载已取消: $saved/big.bin"
sleep 0.5
expect "$saved/big.bin" earlier
only big.bin cut.bin gzip.txt mail.eml mails.zip note.txt redirect.txt report.txt view.txt
echo "Escape during the body: stopped, the earlier file as it was"

# Killed while a body arrives: the part file is left, and the next start
# removes it. (The pointer leaves the link first: the page takes a click
# where the pointer already stood, under the card, for no click.)
xdotool mousemove --window "$win" 10 10
sleep 0.5
progress=$(grep -c -F "下载进度: " "$err")
click $left "$large"
save_as "$saved/big.bin" replace
wait_line "下载进度: " $((progress + 1))
kill -KILL "$pid"
wait_exit 20
compgen -G "$saved/big.bin.mivra-part*" >/dev/null || fail "no part file after SIGKILL: $(ls -A "$saved")"
start_mivra
login_screen
wait_line "已删除未完成的下载留下的文件: 1 个"
expect "$saved/big.bin" earlier
only big.bin cut.bin gzip.txt mail.eml mails.zip note.txt redirect.txt report.txt view.txt
keys ctrl+q
wait_exit 20
echo "SIGKILL during the body: the next start removes the part file"
echo PASS
