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
# Rows of the table that fail with this web-mail today.
webmail_known=()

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
# there its menu 更多邮件选项, 打印…
wm_print_mail() {
  wm_popup_mail
  window_named "$popup_title"
  xdotool windowfocus --sync "$found"
  press_at 更多邮件选项
  press_at --prefix 打印
}
# wm_offer_mailto: the page asks to handle mail links at each load, until
# it is answered: the mailbox again (F5).
wm_offer_mailto() {
  keys F5
}
# wm_add_attachment: (the compose page) its 附加文件, which asks for a file.
wm_add_attachment() {
  press_at --prefix 附加
}
# Where it keeps an uploaded file (SOGoMailSpoolPath: its spool folder).
uploaded=$peer/sogo/spool
