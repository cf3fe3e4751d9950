#pragma once

#include "primitives/area.h"

class SelectorParameter;

// A four-corner slice whose output quad, input quad or both follow one body
// part of a tracked person. Its player group creates it, keeps it as a member
// and writes the body part's quad into it on every sensor update; the slice
// holds the settings that shape the part.
class KinectSlice : public Area
{
    Q_OBJECT

public:
    enum Track { TrackOutput = 0, TrackInput = 1, TrackBoth = 2 };

    KinectSlice(WorkContext *context, int corners);
    KinectSlice(WorkContext *context, QDataStream &stream, quint32 version);
    ~KinectSlice() override;

    bool isShownForCurrent() const override;
    bool isShown() const override;
    QList<Parameter *> *parameters() override;
    void writeRecord(RecordWriter &out) override;

    // Its group's id in the top byte, the player and the body part's index:
    // (group id << 24) | (player << 16) | element, in 32 unsigned bits.
    static quint32 makeKey(int groupId, int player, int element);

    quint32 key = 0;

    Parameter *enable = nullptr;
    Parameter *size = nullptr;
    Parameter *width = nullptr;
    Parameter *offset = nullptr;
    Parameter *rotate = nullptr;
    Parameter *disableMask = nullptr;
    SelectorParameter *trackMode = nullptr;
    SelectorParameter *track = nullptr;

private:
    void createParameters();
    Parameter *groupUpdateParameter(const QString &name, double value, double minimum, double maximum);
    void groupUpdate();
    // In their saved order.
    QList<Parameter *> savedParameters() const;

    QList<Parameter *> m_list;
    bool m_loading = false;
};
