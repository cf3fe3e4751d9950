#pragma once

#include "kinectruntime.h"

#include <QMutex>
#include <QString>
#include <QVector>

#include <memory>

// A depth camera runtime that plays frames instead of reading a sensor: for
// tests and recordings. Frames come from code or from a script file and are
// handed out one step at a time, so time is whatever the player says.
//
// Script file (JSON, at most MaxFrames frames):
//   {"frames": [ {"depth": {"background": MM, "rects": [{"x","y","w","h","mm","player"}]},
//                 "depthFile": "name.pgm",
//                 "skeletons": [{"slot": 0-5, "state": 0-2, "id": N,
//                                "joints": [[x, y, mm, state] x 20]}]} ]}
// Depth rectangles are in depth-image pixels; a depth file is a binary
// 640 x 480 PGM of 16-bit samples, each the raw packed value (millimetres
// times 8 plus the player index), beside the script. Joints are given as the
// depth-image pixel they fall on and their distance in millimetres; the
// runtime keeps them as skeleton points in metres, as a sensor would.
namespace kinectruntime {

struct ScriptedFrame
{
    // Raw 640 x 480 depth samples; empty: the frame has no depth image.
    QVector<quint16> depth;
    bool hasSkeletons = true;
    SkeletonFrame skeletons;

    // A depth image of one distance (0: no depth) and no players.
    static QVector<quint16> flatDepth(int millimetres);
    // Writes a rectangle of one distance and player index (0 to 7), clipped
    // to the image.
    static void fillDepth(QVector<quint16> &depth, const QRect &rect, int millimetres, int player);
    // A skeleton point in metres for a depth-image pixel at a distance.
    static Vector4 skeletonPoint(double x, double y, int millimetres);
    // Puts skeleton slot's joint on a depth-image pixel, tracked.
    void setJoint(int slot, int joint, double x, double y, int millimetres, int state = 2);
};

// The lens of the played sensor: a pinhole of this focal length in depth
// pixels, centred on the image.
constexpr double ScriptedFocalPixels = 580.0;

class ScriptedKinect
{
public:
    static constexpr int MaxFrames = 10000;

    // Reads a script; false with a message for anything out of bounds.
    static bool readScript(const QString &path, QVector<ScriptedFrame> *frames, QString *error);

    // A driver for kinectruntime::install that plays through this object;
    // the object must outlive it.
    std::unique_ptr<Driver> driver();

    // The next frame every open stream hands out; its signals are set.
    void play(const ScriptedFrame &frame);
    // Plays the next frame of a loaded script; false after the last.
    void setScript(const QVector<ScriptedFrame> &frames);
    bool step();

    // --- what the sensor meets, settable before it is opened ---
    bool present = true;
    // False: a sensor of depth alone, as libfreenect's (the driver says so;
    // the played frames are what they are).
    bool tracksPlayers = true;
    bool initializeFails = false;
    bool skeletonReadFails = false;
    bool smoothingFails = false;
    // Depth frames come with a locked pitch of 0.
    bool bogusPitch = false;

    // --- what happened, for tests ---
    int initializeCount() const;
    int shutdownCount() const;
    int depthFramesTaken() const;
    QVector<quint32> trackedIds() const;
    bool streamOpen(ImageType type) const;

private:
    friend class ScriptedSensor;

    mutable QMutex m_mutex;
    WaitSet *m_waitSets[3] = {};
    WaitSet::Handle m_handles[3] = {};
    bool m_open[3] = {};
    bool m_fresh[3] = {};
    ScriptedFrame m_current;
    QVector<quint16> m_locked;
    QVector<uchar> m_color;
    QVector<ScriptedFrame> m_script;
    int m_next = 0;
    qint64 m_clockMs = 0;
    int m_initializeCount = 0;
    int m_shutdownCount = 0;
    int m_depthTaken = 0;
    QVector<quint32> m_trackedIds;
};

} // namespace kinectruntime
