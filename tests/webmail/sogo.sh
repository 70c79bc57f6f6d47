# shellcheck shell=bash
# (Its variables are read by webmail.sh, which sets $peer, $port and
# $account first.)
# shellcheck disable=SC2034,SC2154
# SOGo (its Angular Material pages, ChineseChina) in tests/program/webmail.sh:
# where its controls are and what its pages are called. Sourced there, after
# the peer started ($port is the front's).

# The page the sign-in ends on (the Mail view, which moves on to the inbox
# within itself), and a mail the inbox lists.
mailbox_url="/SOGo/so/$account/Mail/view"
inbox_mail="附件：中文名称的文件"
attachment_mail="附件：中文名称的文件"
# What only its own sign-in page says (its switch beside the fields).
own_sign_in_text="记住用户名"
# The sign-out control's name: an icon button (its icon's name is its text)
# named by its tooltip.
sign_out_control="注销"
# A control of the toolbar over an open mail (its reply button).
toolbar_control="回复"
# Rows of the table that fail with this web-mail today.
# - upload_row: Mivra's user agent says Android, and SOGo's framework
#   (Angular Material) then takes the mouse for a touch screen: it cancels
#   the engine's clicks and clicks by script in their place. The attach
#   button is a label of a hidden file field, and a click by script does not
#   open the file dialog: no dialog shows.
webmail_known=(upload_row)
# Not in the ended-session row: a pop-up opened after the session ended. Now
# and then, after its renewal, SOGo's mailbox goes on to .../Mail/null and on
# from there to its sign-in page: a second end within the minute, and Mivra's
# login screen, where the row expects the mailbox.
expire_popup=no

# wm_mailbox_shown: (the mailbox on the screen) the mail program's offer
# that SOGo's page makes at each load (navigator.registerProtocolHandler)
# is closed unanswered (a click beside it), so that it asks again in the
# mail links' row and no row's first click goes to the question.
wm_mailbox_shown() {
  local question="允许 127.0.0.1 打开邮件链接（mailto）吗？"
  "${client[@]}" find "$question" || { sleep 1; "${client[@]}" find "$question"; } || return 0
  mivra_window
  click 12 700
  wait_no_text "$question" 10
}

# wm_open_mail <subject>: the mail opened beside the list (its line in the list).
wm_open_mail() {
  press_at "$1"
}
# wm_attachment <name>: (in the open mail) the save button of the
# attachment's card (保存附件: each card has one, after its name).
wm_attachment() {
  press_at --after "$1" 保存附件
}
# wm_popup_mail: (a mail open) the mail in a window of its own: the button
# of the mail's toolbar (which SOGo 5.8 names by a label it did not look up).
popup_title="SOGo"
wm_popup_mail() {
  press_at --prefix "'Open in New Mail Window'"
}
# wm_print_mail: (a mail open) its print: the mail in a new window, and
# there (after the window's name, as a screen reader reads the windows in
# turn) its menu 更多邮件选项, 打印... (the page's own print).
wm_print_mail() {
  wm_popup_mail
  window_named "$popup_title"
  xdotool windowfocus --sync "$found"
  wait_text 保存附件
  press_at --after "$popup_title" 更多邮件选项
  press_at --after "$popup_title" 打印...
}
# wm_offer_mailto: the page offers to handle mail links as its mailbox
# starts, and the engine passes that on once while Mivra runs (an offer
# closed unanswered is not passed on again): Mivra started again, and in
# with the saved account.
wm_offer_mailto() {
  xdotool windowfocus --sync "$win"
  keys ctrl+q
  wait_exit 20
  start_mivra
  mivra_window
  wait_text "登录$account"
  keys Return
}
# wm_add_attachment: (the compose page) its attach button, a label of the
# hidden file field that shows an icon alone (a screen reader reads the
# icon's name, attach_file), which asks for a file.
wm_add_attachment() {
  press_at attach_file
}
# Where it keeps an uploaded file (SOGoMailSpoolPath: its spool folder).
uploaded=$peer/sogo/spool
