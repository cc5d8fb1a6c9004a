// A program that has the sound server carry a route and then dies without ending it:
//
//   audio-route-child SERVER SOURCE SINK
//
// connects to SERVER, has it carry a route from the source to the sink (both by name), prints
// "ready" and waits until it is killed.
#include "Platform/Audio/PulseAudioHardware.h"

#include <QCoreApplication>
#include <chrono>
#include <cstdio>
#include <thread>
#include <unistd.h>

using namespace ombrelo;

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s SERVER SOURCE SINK\n", argv[0]);
        return 2;
    }
    PulseAudioHardware hardware(QString::fromLocal8Bit(argv[1]));
    std::optional<AudioDeviceID> source, sink;
    for (int tries = 0; tries < 600 && !(source && sink); ++tries) {
        source = hardware.translateUIDToDevice(QString::fromLocal8Bit(argv[2]), kSoundServerObject);
        sink = hardware.translateUIDToDevice(QString::fromLocal8Bit(argv[3]), kSoundServerObject);
        if (!(source && sink)) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    if (!source || !sink) {
        std::fprintf(stderr, "the devices did not appear\n");
        return 1;
    }
    if (!hardware.createHardwareRoute(*source, *sink).ok()) {
        std::fprintf(stderr, "the server refused the route\n");
        return 1;
    }
    std::printf("ready\n");
    std::fflush(stdout);
    for (;;) pause();
}
