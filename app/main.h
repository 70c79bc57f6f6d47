#pragma once

#include <QtGlobal>

namespace mivra {

// The application's entry: attaches the root with its home screen.
void main();

}  // namespace mivra

extern "C" Q_DECL_EXPORT void mivra_app_main();
