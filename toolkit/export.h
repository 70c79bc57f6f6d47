/*
 * Marks symbols as exported inside the toolkit's build, imported elsewhere.
 */
#pragma once

#include <QtCore/qglobal.h>

#if defined(MIVRA_TOOLKIT_LIBRARY)
#define MIVRA_TK_EXPORT Q_DECL_EXPORT
#else
#define MIVRA_TK_EXPORT Q_DECL_IMPORT
#endif
