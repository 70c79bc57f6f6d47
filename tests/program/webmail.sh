#!/usr/bin/env bash
# A real web-mail from Debian's packages as Mivra's mail server, the real
# Mivra driven from outside as a user drives it: tests/webmail/peer.py starts
# the mail store, the web-mail from a folder of its own and the front that
# Mivra signs in to. One table of rows, the same for every web-mail; what
# differs between them (where a control is, how a mail opens, the compose
# page's address) is in tests/webmail/<name>.sh, sourced below. Controls are
# found as a screen reader finds them (AT-SPI: their names and where they are
# on the screen) and pressed with the mouse or the keys.
#
#   webmail.sh <build> <roundcube|sogo|horde>
#
# Each row prints "ok: <row>" once it holds. A row in the web-mail's
# webmail_known list (a fault not fixed yet, each said there) runs too; its failure
# prints "KNOWN: <row>: <why>" and the table goes on; a known row that holds
# fails the test, so that the list is kept true. With WEBMAIL_SHOTS naming
# a folder, a failure leaves a picture of the screen there (fail.png); with
# WEBMAIL_ROWS naming some of the rows' functions (e.g. "print_row"), only
# those run after the sign-in (spell_row and upload_row write in the compose
# page that mailto_row opens: name it with them).
set -u
build=$1
name=$2
here=$(dirname "$0")
# Horde's IMP is where the release has it (Debian 12; scripts/setup): on
# another, the test is skipped (ctest's SKIP_RETURN_CODE) and says why.
if [ "$name" = horde ] && [ ! -e /usr/share/horde/imp/index.php ]; then
  echo "SKIP: Horde's IMP is not installed (this release of Debian has none)"
  exit 77
fi
source "$here/../support/common.sh"
if [ -n "${WEBMAIL_SHOTS:-}" ]; then
  eval "common_$(declare -f fail)"
  fail() {
    xwd -root -silent | convert xwd:- "png:$WEBMAIL_SHOTS/fail.png" 2>/dev/null
    common_fail "$@"
  }
fi
need_display
screen_reader
# Pop-ups, dialogs and the print view are windows of their own: a window
# manager gives them focus as a desktop does.
start_window_manager

# start_peer: the web-mail behind its front on a free port; sets $port (the
# front's: Mivra's server), $account, $password and $peer (its folder).
start_peer() {
  peer=$tmp/peer
  # Dovecot's own users (when run as root) read the store's folder below
  # $tmp, which is private to the test: they may pass through it.
  chmod o+x "$tmp"
  /usr/bin/python3 "$here/../webmail/peer.py" "$name" "$peer" >"$tmp/peer.out" 2>"$tmp/peer.err" &
  for _ in $(seq 600); do
    grep -qx ready "$tmp/peer.out" && break
    # (jobs: the peer is the only background job started so far.)
    [ -n "$(jobs -rp)" ] || fail "the $name peer did not start: $(cat "$tmp/peer.err")"
    sleep 0.1
  done
  grep -qx ready "$tmp/peer.out" || fail "the $name peer was not ready within 60 s: $(cat "$tmp/peer.err")"
  port=$(awk '$1 == "port" {print $2}' "$tmp/peer.out")
  { read -r account; read -r password; } <"$peer/account"
}

# at <name> [role]: sets $x $y to the screen point of the showing control
# named <name>, waiting up to 20 s; "at --prefix <start>" for a name that
# starts so.
at() {
  local point
  for _ in $(seq 100); do
    point=$("${client[@]}" at "$@") && { read -r x y <<<"$point"; return 0; }
    sleep 0.2
  done
  screen_texts
  fail "no control '$*' on the screen; it reads: $(tr '\n' '|' <"$tmp/texts")"
}
# press_at <name> [role]: a left click with the mouse on that control.
press_at() {
  at "$@"
  xdotool mousemove "$x" "$y" click 1
}

# windows: how many windows show now.
windows() { xdotool search --onlyvisible --name . 2>/dev/null | wc -l; }
# close_popups: Escape in each window beside Mivra's, until none is left.
close_popups() {
  local w
  mivra_window
  for _ in 1 2 3; do
    for w in $(xdotool search --onlyvisible --name . 2>/dev/null); do
      [ "$w" = "$win" ] && continue
      xdotool windowfocus --sync "$w" 2>/dev/null && keys Escape
      sleep 0.5
    done
    [ "$(windows)" = 1 ] && return 0
  done
  fail "a pop-up did not close"
}

# rows: which rows ran and how they ended.
known_failed=()
known_held=()
# row <name> <function>: runs one row of the table in a subshell of its own
# for a row of webmail_known (its failure noted, the table goes on), else as
# part of this shell (its failure ends the test).
row() {
  local title=$1
  shift
  if [ -n "${WEBMAIL_ROWS:-}" ] && [ "$1" != sign_in_row ] && [[ " $WEBMAIL_ROWS " != *" $1 "* ]]; then
    return 0
  fi
  # webmail_known: set by the web-mail's block.
  # shellcheck disable=SC2154
  if [[ " ${webmail_known[*]} " == *" $1 "* ]]; then
    if ("$@") >"$tmp/known.out" 2>&1; then
      known_held+=("$title")
      echo "held, but listed as known: $title"
    else
      known_failed+=("$title")
      echo "KNOWN: $title: $(grep -m1 '^FAIL' "$tmp/known.out")"
    fi
    # Whatever the row left, the next one starts from the mailbox.
    back_to_mailbox
  else
    "$@"
    echo "ok: $title"
  fi
}

# mailbox_shown: the web-mail's mailbox is in Mivra's window, not its own
# sign-in page, and a screen reader reads the mail list.
mailbox_shown() {
  # $inbox_mail, $mailbox_url: set by the web-mail's block.
  # shellcheck disable=SC2154
  wait_text "$inbox_mail" 30
  own_sign_in_shown && fail "the web-mail's own sign-in page is in the window"
  # What the web-mail's block does once its mailbox shows, if anything.
  if declare -F wm_mailbox_shown >/dev/null; then wm_mailbox_shown; fi
  return 0
}
# own_sign_in_shown: true when a screen reader reads the web-mail's own
# sign-in page in Mivra's window (whatever its address: an ended session may
# answer any page with it).
own_sign_in_shown() {
  # $own_sign_in_text: set by the web-mail's block.
  # shellcheck disable=SC2154
  "${client[@]}" find "$own_sign_in_text"
}

# back_to_mailbox: from wherever a row left Mivra, the mailbox again: closes
# what pop-ups are open, signs in from the login screen when it shows.
back_to_mailbox() {
  close_popups
  mivra_window
  if "${client[@]}" find "登录$account"; then
    keys Return
  elif ! "${client[@]}" find "$inbox_mail"; then
    # Another page of the web-mail's in the window (a compose page): back to
    # the login screen (leaving the page if it asks), and in again.
    keys ctrl+shift+l
    if "${client[@]}" find "要离开此页面吗？" || { sleep 1; "${client[@]}" find "要离开此页面吗？"; }; then
      "${client[@]}" press 离开 || fail "no 离开 on the question"
    fi
    wait_text "登录$account"
    keys Return
  fi
  mailbox_shown
}

start_peer
# (Checked with Roundcube's block; the others name the same things.)
# shellcheck source=../webmail/roundcube.sh
source "$here/../webmail/$name.sh"
new_profile
mailbox_loaded="onLoadStop: http://127.0.0.1:$port$mailbox_url"

# ---- the rows

# Sign-in: Mivra's login screen, the web-mail's inbox in the window.
sign_in_row() {
  start_mivra
  login_screen
  submit_sign_in "$account" "$password"
  wait_line "$mailbox_loaded"
  mivra_window
  mailbox_shown
  grep -q "登录表单检查: 是" "$err" && fail "the inbox taken for a sign-in page"
  return 0
}

# save_in <folder> <name>: answers the save dialog, once it shows, keeping
# the name it proposes and putting the folder before it, and waits until
# Mivra has taken <folder>/<name>.
save_in() {
  local before
  before=$(grep -c -F "用户选择的保存路径: $1/$2" "$err")
  window_named 保存文件
  xdotool windowfocus --sync "$found"
  sleep 0.3
  keys Home
  type_text "$1/"
  keys Return
  wait_line "用户选择的保存路径: $1/$2" $((before + 1))
}

# The mailbox's toolbar, as a screen reader reads it on the first page after
# the sign-in, a mail open: its controls are there to be found and pressed.
toolbar_row() {
  mivra_window
  wm_open_mail "$inbox_mail"
  for _ in $(seq 50); do
    # $toolbar_control: set by the web-mail's block.
    # shellcheck disable=SC2154
    "${client[@]}" at "$toolbar_control" >/dev/null && return 0
    sleep 0.2
  done
  fail "the toolbar's $toolbar_control is not in what a screen reader reads (it shows on the screen)"
}

# Every seeded attachment, saved under its own name, byte for byte.
attachments_row() {
  local file saved=$tmp/saved attachment named done_lines
  mkdir -p "$saved"
  # $attachment_mail: set by the web-mail's block.
  # shellcheck disable=SC2154
  wm_open_mail "$attachment_mail"
  for file in "$peer"/expected/*; do
    attachment=${file##*/}
    named=$(grep -c -F "下载文件名: $attachment" "$err")
    done_lines=$(grep -c -F "下载完成: " "$err")
    wm_attachment "$attachment"
    wait_line "下载文件名: $attachment" $((named + 1))
    grep -F "服务器提供的文件名: " "$err" | tail -1 | grep -qxF "服务器提供的文件名: $attachment" ||
      fail "the server's name for $attachment: $(grep -F "服务器提供的文件名: " "$err" | tail -1)"
    save_in "$saved" "$attachment"
    for _ in $(seq 100); do cmp -s "$file" "$saved/$attachment" && break; sleep 0.1; done
    cmp -s "$file" "$saved/$attachment" || fail "$attachment saved is not the attachment's bytes"
    wait_line "下载完成: " $((done_lines + 1))
    # The outcome's 确定.
    mivra_window
    sleep 0.4
    keys Return
    sleep 0.4
    echo "  saved as its own name: $attachment"
  done
}

# The web-mail's own sign-out, pressed with the mouse: Mivra's login screen,
# "已退出登录", no new sign-in; twice in a row (the second from a fresh
# sign-in with the saved account).
sign_out_row() {
  local round signouts loads renewals
  for round in 1 2; do
    signouts=$(grep -c -F "用户在页面中注销" "$err")
    renewals=$(grep -c -F "已重新登录" "$err")
    mivra_window
    # $sign_out_control: set by the web-mail's block.
    # shellcheck disable=SC2154
    press_at "$sign_out_control"
    wait_alert "已退出登录"
    wait_text "登录$account"
    [ "$(grep -c -F "用户在页面中注销" "$err")" = $((signouts + 1)) ] || fail "sign-out $round: not the user's own"
    sleep 1
    [ "$(grep -c -F "已重新登录" "$err")" = "$renewals" ] || fail "sign-out $round: signed in again by itself"
    echo "  signed out ($round)"
    loads=$(grep -c -F -- "$mailbox_loaded" "$err")
    keys Return
    wait_line "$mailbox_loaded" $((loads + 1))
    mivra_window
    mailbox_shown
  done
}

# expired <what> <renewed|login> <action...>: every session ended by
# the server; what the user does then ends in one silent renewal with the
# mailbox back ("renewed"), or, when Mivra signed in by itself less than a
# minute ago, in Mivra's login screen ("登录已过期，请重新登录", the account
# kept; one key signs in again); never in the web-mail's own sign-in page.
expired() {
  local what=$1 outcome=$2 renewals
  shift 2
  renewals=$(grep -c -F "已重新登录" "$err")
  control expire
  "$@"
  case $outcome in
    renewed)
      wait_line "已重新登录" $((renewals + 1))
      wait_after "已重新登录" "$mailbox_loaded"
      ;;
    login)
      wait_line "一分钟内已自动登录过，返回登录界面"
      wait_text "登录$account"
      [ "$(grep -c -F "已重新登录" "$err")" = "$renewals" ] || fail "$what: renewed once too often"
      mivra_window
      keys Return
      wait_after "一分钟内已自动登录过，返回登录界面" "$mailbox_loaded"
      ;;
  esac
  mivra_window
  mailbox_shown
  sleep 2
  [ "$(grep -c -F "已重新登录" "$err")" -le $((renewals + 1)) ] || fail "$what: renewed more than once"
  own_sign_in_shown && fail "$what: the web-mail's own sign-in page stayed"
  echo "  $what: $outcome"
}
# (The second within a minute of the first renewal: the login screen.)
expire_row() {
  mivra_window
  expired "a mail clicked" renewed wm_open_mail "$inbox_mail"
  mivra_window
  expired "F5" login keys F5
  # A pop-up opened then (the mailbox signed in anew by the user: its own
  # first renewal): the server sends it to the sign-in page (a redirect of
  # the window's first page), which it never shows, and no window is left.
  # (Not where the web-mail's block sets expire_popup=no, with its reason.)
  if [ "${expire_popup:-yes}" = yes ]; then
    mivra_window
    wm_open_mail "$inbox_mail"
    sleep 1
    expired "a pop-up opened" renewed wm_popup_mail
    for _ in $(seq 50); do
      [ "$(xdotool search --onlyvisible --name . 2>/dev/null | wc -l)" = 1 ] && break
      sleep 0.1
    done
    [ "$(xdotool search --onlyvisible --name . 2>/dev/null | wc -l)" = 1 ] || fail "a pop-up stayed after the session ended"
  fi
  # The web-mail's own refresh of its list, where it has one (its script's
  # request finds the session gone), within a minute of that renewal.
  if declare -F wm_refresh >/dev/null; then
    mivra_window
    expired "its own refresh" login wm_refresh
  fi
}

# new_window: waits for a visible window beside Mivra's main window (a
# dialog or a pop-up); sets $found.
new_window() {
  local w
  found=
  for _ in $(seq 100); do
    for w in $(xdotool search --onlyvisible --name . 2>/dev/null); do
      [ "$w" = "$win" ] || { found=$w; return 0; }
    done
    sleep 0.1
  done
  fail "no window beside Mivra's"
}

# Print: the web-mail's print of a mail opens Mivra's print view (the print
# dialog over the web-mail's print page), which closes both when dismissed.
print_row() {
  local popups shown
  popups=$(grep -c -F "在新窗口中打开: " "$err")
  mivra_window
  # shellcheck disable=SC2154
  wm_open_mail "$inbox_mail"
  wm_print_mail
  window_named 打印
  shown=$(windows)
  xdotool windowfocus --sync "$found"
  [ "$(grep -c -F "在新窗口中打开: " "$err")" -ge $((popups + 1)) ] || fail "no print page in a window of its own"
  sleep 0.5
  keys Escape
  gone 打印
  # (The print page goes with its print view.)
  for _ in $(seq 50); do
    [ "$(windows)" = $((shown - 2)) ] && break
    sleep 0.1
  done
  [ "$(windows)" = $((shown - 2)) ] || fail "the print page stayed open"
  close_popups
  mivra_window
  mailbox_shown
}

# A pop-up: the mail opened in a new window, a window of its own beside the
# mailbox, which stays as it was; Escape closes it.
popup_row() {
  local starts popups
  mivra_window
  wm_open_mail "$inbox_mail"
  starts=$(grep -c -F "onLoadStart: " "$err")
  popups=$(grep -c -F "在新窗口中打开: " "$err")
  wm_popup_mail
  wait_line "在新窗口中打开: " $((popups + 1))
  # $popup_title: set by the web-mail's block.
  # shellcheck disable=SC2154
  window_named "$popup_title"
  local popup=$found
  xdotool windowfocus --sync "$popup"
  wait_text "$inbox_mail"
  sleep 0.5
  keys Escape
  gone "$popup_title"
  [ "$(grep -c -F "onLoadStart: " "$err")" = "$starts" ] || fail "the mailbox loaded another page"
  mivra_window
  mailbox_shown
}

# Mail links: the web-mail's own offer to handle mail links (its button)
# answered in Mivra; then `Mivra mailto:` with a Chinese subject and a body
# of two lines opens the web-mail's compose page with those fields.
mailto_subject=周末聚餐
mailto_row() {
  local pages
  mivra_window
  wm_offer_mailto
  wait_text "允许 127.0.0.1 打开邮件链接（mailto）吗？"
  "${client[@]}" press 允许 || fail "no 允许 on the question"
  wait_line "邮件链接: 已允许"
  pages=$(grep -c -F "写邮件页面: " "$err")
  HOME="$profile" "$build/bin/Mivra" \
    'mailto:chen@mivra.test?subject=%E5%91%A8%E6%9C%AB%E8%81%9A%E9%A4%90&body=%E7%AC%AC%E4%B8%80%E8%A1%8C%0D%0A%E7%AC%AC%E4%BA%8C%E8%A1%8C' \
    2>"$tmp/second.err" || fail "the second start failed: $(cat "$tmp/second.err")"
  wait_line "写邮件页面: " $((pages + 1))
  wait_line "onLoadStop: "
  mivra_window
  wait_text "chen@mivra.test"
  wait_text "$mailto_subject"
  wait_text "第一行
第二行"
}

# Spell checking in the compose page (the one the mail links' row opened,
# its text of two lines): a misspelled English word typed into the mail's
# text gets suggestions in Mivra's context menu (the menu key with
# the cursor in the word); the first one taken replaces it.
spell_row() {
  local asked point
  mivra_window
  point=$("${client[@]}" holding 第二行) || fail "no mail text to write in"
  # shellcheck disable=SC2086
  xdotool mousemove $point click 1
  keys ctrl+End
  type_text " I havv it"
  sleep 2
  asked=$(grep -c -F "拼写建议: " "$err")
  keys Left Left Left Left Left Menu
  wait_line "拼写建议: " $((asked + 1))
  grep -F "拼写建议: " "$err" | tail -1 | grep -q "拼写建议: 0 个" && fail "no suggestion for a misspelled word"
  sleep 0.5
  keys Down Return
  wait_text "I have it"
}

# An upload: (in the same compose page) a file added to the mail through the
# web-mail's own control and the file dialog; the web-mail holds its bytes.
upload_row() {
  local upload=$tmp/upload/notes-upload.txt
  mkdir -p "$tmp/upload"
  printf 'Mivra upload row\n第二行\n' >"$upload"
  mivra_window
  wm_add_attachment
  new_window
  xdotool windowfocus --sync "$found"
  sleep 0.5
  keys ctrl+a
  type_text "$upload"
  keys Return
  wait_text "notes-upload.txt"
  # $uploaded: set by the web-mail's block (a folder where it keeps uploads).
  # shellcheck disable=SC2154
  for _ in $(seq 50); do
    find "$uploaded" -type f -exec cmp -s "$upload" {} \; -print 2>/dev/null | grep -q . && return 0
    sleep 0.2
  done
  fail "the web-mail did not receive the file's bytes"
}

# ---- the table

row "sign-in and the inbox" sign_in_row
row "the mailbox's toolbar read by a screen reader" toolbar_row
row "every attachment saved under its own name, byte for byte" attachments_row
row "the web-mail's own sign-out, twice" sign_out_row
row "an ended session: a mail clicked, F5, a pop-up, its own refresh" expire_row
row "print: Mivra's print view" print_row
row "a pop-up: the mail in a window of its own" popup_row
row "mail links: the web-mail's offer, then Mivra mailto:" mailto_row
row "spell checking in the compose page" spell_row
row "an upload through the file dialog" upload_row

# The mail being written asks before it is left.
xdotool windowfocus --sync "$win"
keys ctrl+q
if "${client[@]}" find "要离开此页面吗？" || { sleep 1; "${client[@]}" find "要离开此页面吗？"; }; then
  "${client[@]}" press 离开 || fail "no 离开 on the question"
fi
wait_exit 20
if [ ${#known_held[@]} -gt 0 ]; then
  fail "rows listed as known failures that hold: ${known_held[*]}"
fi
[ ${#known_failed[@]} -eq 0 ] || echo "known failures: ${known_failed[*]}"
echo PASS
