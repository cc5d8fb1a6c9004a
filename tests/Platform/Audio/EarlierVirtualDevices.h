#pragma once

#include "support/PulseAudioServer.h"

#include <QStringList>

namespace ombrelo::test {

// The devices as earlier versions made them: the feed and the tap under the other platform's
// names, "OmbriAI Mic" remapped from the old feed's monitor.
inline bool loadEarlierVersionDevices(const PulseAudioServer& server) {
    const QList<QStringList> modules{
        {QStringLiteral("module-null-sink"), QStringLiteral("sink_name=dev.ombrenu.hal.mic.feed"), QStringLiteral("format=float32le")},
        {QStringLiteral("module-remap-source"), QStringLiteral("master=dev.ombrenu.hal.mic.feed.monitor"), QStringLiteral("source_name=ombriai_mic")},
        {QStringLiteral("module-null-sink"), QStringLiteral("sink_name=ombriai_speaker")},
        {QStringLiteral("module-remap-source"), QStringLiteral("master=ombriai_speaker.monitor"),
         QStringLiteral("source_name=dev.ombrenu.hal.speaker.tap")}};
    for (const QStringList& module : modules)
        if (!server.pactl(QStringList{QStringLiteral("load-module")} + module)) return false;
    return true;
}

// One column of a `pactl list short …` listing (1: the names).
inline QStringList pactlColumn(const PulseAudioServer& server, const QString& listing, int index) {
    QStringList values;
    const auto output = server.pactl({QStringLiteral("list"), QStringLiteral("short"), listing});
    for (const QString& line : output.value_or(QString()).split(u'\n', Qt::SkipEmptyParts)) values << line.section(u'\t', index, index);
    return values;
}

// The arguments "OmbriAI Mic" is loaded with today: remapped from the feed's monitor on
// PulseAudio, a virtual source (linked to the feed) on PipeWire.
inline QString microphoneModuleArguments() {
    return PulseAudioServer::chosenKind() == QStringLiteral("pipewire") ? QStringLiteral("sink_name=ombriai_mic media.class=Audio/Source/Virtual")
                                                                      : QStringLiteral("master=dev.ombrelo.mic-feed.monitor source_name=ombriai_mic");
}

// How many streams record from a source (a remapped source records from its master, never from
// itself); -1 when there is no such source.
inline int recordingStreamsOn(const PulseAudioServer& server, const QString& source) {
    const QStringList names = pactlColumn(server, QStringLiteral("sources"), 1);
    const qsizetype at = names.indexOf(source);
    if (at < 0) return -1;
    const QString sourceIndex = pactlColumn(server, QStringLiteral("sources"), 0).value(at);
    return int(pactlColumn(server, QStringLiteral("source-outputs"), 1).count(sourceIndex));
}

} // namespace ombrelo::test
