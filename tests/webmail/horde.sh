# shellcheck shell=bash
# (Its variables are read by webmail.sh, which sets $peer and $port first.)
# shellcheck disable=SC2034,SC2154
# Horde's IMP (its dynamic view, zh_CN) in tests/program/webmail.sh: where
# its controls are and what its pages are called. Sourced there, after the
# peer started ($port is the front's).

# The page the sign-in ends on, and a mail the inbox lists.
mailbox_url="/imp/dynamic.php?page=mailbox#mbox:SU5CT1g"
inbox_mail="附件：中文名称的文件"
attachment_mail="附件：中文名称的文件"
# What its own sign-in page is called (its title, in the language the
# engine asks for: Chinese).
own_sign_in_text="Horde :: 登录"
# The sign-out control's name (the title of the icon at the top's right).
sign_out_control="注销"
# A control of the mailbox's toolbar (shown once a mail is open).
toolbar_control="回复"
# Rows of the table that fail with this web-mail today.
webmail_known=()

# wm_open_mail <subject>: the mail opened in the preview below the list.
wm_open_mail() {
  press_at "$1"
}
# wm_refresh: the list's 刷新 above it.
wm_refresh() {
  press_at 刷新
}
# wm_attachment <name>: (in the open mail) the download icon after the
# attachment's name (its title 下载).
wm_attachment() {
  press_at --after "$1" 下载
}
# wm_print_mail: (a mail open) the print icon after its text part's name.
wm_print_mail() {
  press_at --after 文本 打印
}
# wm_popup_mail: (a mail open) the mail in a new window: a double click on
# it in the list (after the list's 主题 heading; the preview's heading below
# names it too).
popup_title="邮件 :: $inbox_mail"
wm_popup_mail() {
  at --after 主题 "$inbox_mail"
  xdotool mousemove "$x" "$y" click --repeat 2 --delay 80 1
}
# wm_offer_mailto: the settings icon's Preferences (a menu shown while the
# pointer is on the icon, right of the 邮件 menu), Composition, and its
# "Click here to open all mailto: links using 邮件."
wm_offer_mailto() {
  at "▾ 邮件"
  xdotool mousemove $((x + 45)) "$y"
  sleep 0.8
  press_at Preferences
  press_at Composition
  press_at --prefix "Click here to open all mailto: links"
}
# wm_add_attachment: (the compose page) its Add Attachment, which asks for a
# file.
wm_add_attachment() {
  press_at "Add Attachment"
}
# Where it keeps an uploaded file (IMP's compose attachments: Horde's temp
# folder).
uploaded=$peer/horde/tmp
