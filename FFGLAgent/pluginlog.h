#pragma once

#include <QDebug>
#include <QString>

// The plug-in's log lines. The plug-in installs no message handler: its lines
// go wherever the host process sends Qt's messages, each naming the plug-in's
// source and the calling function.
//   LOG(QString)          the text in double quotes
//   LOG("8-bit text")     the text as it stands
//   LOG2(pattern, value)  the pattern with %1 replaced by the text or number
#define ORBEL_PLUGIN_LOGGER QMessageLogger("main", __LINE__, Q_FUNC_INFO).debug()
#define LOG(text) (ORBEL_PLUGIN_LOGGER << (text))
#define LOG2(pattern, value) (ORBEL_PLUGIN_LOGGER << QStringLiteral(pattern).arg(value))
