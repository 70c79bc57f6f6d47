# shellcheck shell=bash
# (Its variables are read by webmail.sh, which sets $peer and $port first.)
# shellcheck disable=SC2034,SC2154
# Roundcube (elastic skin, zh_CN) in tests/program/webmail.sh: where its
# controls are and what its pages are called. Sourced there, after the peer
# started ($port is the front's).

# The page the sign-in ends on, and a mail the inbox lists.
mailbox_url="/?_task=mail&_mbox=INBOX"
inbox_mail="附件：中文名称的文件"
attachment_mail="附件：中文名称的文件"
# What its own sign-in page is called (the page's title, which a screen
# reader reads as the document's name).
own_sign_in_text="欢迎使用 Roundcube Webmail"
# The sign-out control's name (the label under its icon).
sign_out_control="注销"
# A control of the mailbox's toolbar (its menu of more of a mail's actions).
toolbar_control="更多"
# Rows of the table that fail with this web-mail today:
# - toolbar_row: on the first mailbox page after the sign-in, the toolbar's
#   buttons are not in the accessibility tree at all (its node has no
#   children), though they show and take clicks; after a reload (F5) they
#   are. The rows reach its menu from the mail's own window instead. It
#   shows every time when the screen reader's client (atspi_client.py) has a
#   runtime folder (XDG_RUNTIME_DIR, which scripts/test sets); Mivra's own
#   and the accessibility bus's make no difference. Without one the row
#   mostly holds.
webmail_known=(toolbar_row)

# wm_open_mail <subject>: the mail opened in the preview beside the list.
wm_open_mail() {
  press_at "$1" link
}
# wm_attachment <name>: (in the open mail) the attachment's own link, which
# downloads what no page of Roundcube's shows.
wm_attachment() {
  press_at --prefix "$1 (" link
}
# wm_popup_mail: (a mail open) the mail in a new window: the button beside
# its subject in the preview.
popup_title="Roundcube Webmail :: $inbox_mail"
wm_popup_mail() {
  press_at 在新窗口中打开 "push button"
}
# wm_print_mail: (a mail open) its print: the mail in a new window, and
# there the toolbar's 更多 menu, 打印邮件.
wm_print_mail() {
  wm_popup_mail
  window_named "$popup_title"
  xdotool windowfocus --sync "$found"
  press_at 更多
  press_at 打印邮件
}
# wm_offer_mailto: Settings > 选项 > 用户界面, its 注册为处理 mailto 链接的程序.
wm_offer_mailto() {
  press_at 设置
  press_at 选项
  press_at 用户界面
  press_at "注册为处理 mailto 链接的程序" link
}
# wm_add_attachment: (the compose page) its 添加附件, which asks for a file.
wm_add_attachment() {
  press_at 添加附件
}
# Where it keeps an uploaded file (filesystem_attachments: its temp folder).
uploaded=$peer/roundcube/temp
