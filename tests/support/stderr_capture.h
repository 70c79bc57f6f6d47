#pragma once

// Captures what the process writes to standard error (the debug console) while
// an instance lives.

#include <QFile>
#include <QStringList>
#include <QTemporaryFile>

#include <cstdio>
#include <unistd.h>

class StderrCapture {
 public:
  StderrCapture() {
    file_.open();
    std::fflush(stderr);
    saved_ = ::dup(STDERR_FILENO);
    ::dup2(file_.handle(), STDERR_FILENO);
  }
  ~StderrCapture() { restore(); }
  StderrCapture(const StderrCapture&) = delete;
  StderrCapture& operator=(const StderrCapture&) = delete;

  // The lines written so far.
  QStringList lines() {
    std::fflush(stderr);
    QFile reader(file_.fileName());
    reader.open(QIODevice::ReadOnly);
    QStringList result = QString::fromUtf8(reader.readAll()).split(u'\n');
    if (!result.isEmpty() && result.last().isEmpty()) result.removeLast();
    return result;
  }

  // Stops capturing; the captured lines stay readable.
  void restore() {
    if (saved_ < 0) return;
    std::fflush(stderr);
    ::dup2(saved_, STDERR_FILENO);
    ::close(saved_);
    saved_ = -1;
  }

 private:
  QTemporaryFile file_;
  int saved_ = -1;
};
