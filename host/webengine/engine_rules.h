#pragma once

// The rules that the engine half keeps by itself. Everything else it hands to
// the application (the hooks of MailPage, the handlers of tk::WebView) and
// carries out the answer. These cannot wait for the application: each must
// hold before the engine draws, commits or goes on, in the same turn as the
// engine's question, or where only the engine half sees what decides.
//
// - A page of the mail origin with a password field is held unseen from its
//   first parse on until it has been checked (scripts/hold_back.js,
//   SignInWatch): the web-mail's sign-in form must never be drawn, and the
//   application's word comes after at least one frame.
// - The check shows a page that is not the sign-in form itself, in the same
//   turn as its look (scripts/sign_in_check.js); the watch holds a form that
//   appears later at the next animation frame, before it is drawn
//   (scripts/sign_in_watch.js). A round trip to the application would show
//   the form, or hold a mailbox for nothing.
// - The report tag that begins what Mivra's scripts say on the console is
//   made anew for each page and never given to the page's world
//   (MailPage::reportTag_): a page cannot speak for them.
// - A document that no navigation was let bring (one that the engine commits
//   without asking, of another origin) is left for the page kept last, which
//   is loaded again (MailPage::documentReported): the engine asks no one
//   before it commits it.
// - The frames' reports are heard here alone (FrameBookkeeping): whether the
//   page shown announced a navigation, which frame followed a link to it,
//   and whether a redirect comes before the page committed go with each
//   navigation (tk::NavigationRequest), and the application's navigation
//   policy decides from them.
// - A load that was refused (or a mail link, which loads nothing) is hidden
//   at once: its load's report is no one's (EngineWebView::onLoadingChanged).
// - A link of a frame to a data: file of more than 2 MiB, or a download link
//   that a frame of another origin follows by itself, is not followed
//   (scripts/frames.js): only the click event itself can stop it.
// - HTTP authentication is asked for the mail origin only, at most twice a
//   load (the second time after a refusal); anything else gets an empty
//   answer, which cancels the request (MailPage): the engine asks again at
//   once, and without end, for every answer it does not like.
// - A proxy's credentials that it refused are never given again, one
//   question is open at a time, and none is asked again during a load once
//   the user gave none (ProxyAnswers): the engine asks for every request.
// - A certificate that the system trusts is accepted, any other refused and
//   described (answerCertificateError): the engine waits for the answer.
// - The engine's error page is off (it prints the address, token and all);
//   its script dialogs and console go to the application's hooks (its own
//   print the page's address).
// - A page's offer to handle a scheme's links is always refused, and told
//   to the application; a mail link in a frame goes to the application,
//   never to the system's mail program. Only the mail origin's pages may notify; no
//   other feature is granted: the engine waits for the answer.
// - Another site's page in a pop-up loses window.opener before its own
//   scripts run (scripts/no_opener.js); a print view's close waits for its
//   print (scripts/print_then_close.js).
// - A download is taken, or cancelled, before the engine's handler returns
//   (EngineWebView::onDownloadRequested turns the event loop while the
//   application decides): the engine deletes one it was not given.
