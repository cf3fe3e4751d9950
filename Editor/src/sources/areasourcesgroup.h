#pragma once

#include "sources/areasource.h"

#include <QHash>
#include <QList>
#include <QRandomGenerator>
#include <QString>

// A playlist: a source that shows one of its items, the current one, to
// every slice bound to it, and moves on when that item ends as its play
// mode says. Items are other sources; each entry holds one reference of its
// source, and a source may stand in the list more than once. Volume,
// opacity, mute, hide and solo apply to the items and the bound slices.
// GUI thread only; other threads post their calls.
class AreaSourcesGroup : public AreaSource
{
    Q_OBJECT

public:
    enum PlayMode { PlayOnce = 1, PlayForward = 2, PlayBackward = 3, PlayLoop = 4, PlayRandom = 5 };

    // The playlist's own volume factor ends here: more is no use to a
    // player and would only make a mistyped value painfully loud.
    static constexpr float MaxVolume = 4.0f;

    AreaSourcesGroup(WorkContext *context, const QString &key);
    ~AreaSourcesGroup() override;

    bool isReady() override;
    void invalidate(bool invalid) override;
    bool isValid() override;
    GLuint currentTexture() override;
    int type() const override { return PLAYLIST; }
    bool isTextureFlipped() override;
    bool secondTextureFlag() override;
    quint32 agentId() override;
    void initGL(QOpenGLContext *context) override;
    QList<Parameter *> parameters() override;
    QString displayName() override;
    // What the playlist holds, for a list of playlists: its first item's
    // name and the number of items ("stage.mp4 (3 items)").
    QString summary();
    void save(QDataStream &stream) override;
    void restore(QDataStream &stream, quint32 version) override;
    void start() override;
    void stop() override;
    bool isPlaying() override;

    // Lets go of every item at once, so that none points to a playlist
    // that waits for its deletion.
    void retire() override;
    bool willAdvance() override;
    void removeSource(AreaSource *source) override;
    bool isSuppressed() override { return isHidden(); }
    AreaSource *currentItem() override;
    float opacity() override { return m_opacity; }
    void addSource(AreaSource *source) override;
    float playlistVolume() override { return m_volume; }
    int startMode() override { return m_startMode; }
    bool isMuted() override;

    void setCurrent(int index, bool start);
    void goTo(int index, bool start);
    void next();
    void previous();
    void removeSourceAt(int index);
    void takeSource(AreaSource *source);
    void moveSource(AreaSource *source, AreaSource *target, bool after);
    void insertSource(AreaSource *source, AreaSource *target, bool after);

    void setMute(bool mute);
    void setHidden(bool hidden);
    void setSolo(bool solo);
    void setVolume(float volume);
    bool isHidden() const;

    bool mute() const { return m_mute; }
    bool hidden() const { return m_hidden; }
    bool solo() const { return m_solo; }
    float volume() const { return m_volume; }
    int playMode() const { return m_playMode; }
    int currentIndex() const { return m_currentIndex; }
    const QList<AreaSource *> &items() const { return m_items; }
    const QString &name() const { return m_name; }
    void setName(const QString &name) { m_name = name; }
    void setPlayMode(int mode) { m_playMode = mode; }
    void setStartMode(int mode) { m_startMode = mode; }
    void setOpacity(float opacity) { m_opacity = opacity; }
    int nextRandomIndex() const { return m_nextRandomIndex; }
    // Random play draws from this generator; tests seed it.
    void setRandomSeed(quint32 seed) { m_random.seed(seed); }

    static bool anySolo() { return s_anySolo; }

    // The name a playlist's panel shows beside the number OSC addresses it
    // by (from 1): a name of the numbered form a new playlist gets ("Sources
    // list " and a number) shows that number instead of its own, which
    // counts the playlists ever made; any other name shows as it is.
    static QString nameWithNumber(const QString &name, int number);

    // A value from outside for volume or opacity, held to its range; false
    // (and nothing changed) for a value that is not a finite number.
    static bool boundedVolume(double value, float *volume);
    static bool boundedOpacity(double value, float *opacity);

public slots:
    void stoppedSource();
    void selfRemoveSource();

signals:
    void sourcesListChanged();
    void currentIndexChanged();

private:
    static QString numberedName(WorkContext *context);
    static void updateAnySolo();
    bool admits(AreaSource *source) const;
    // Logs, and notes in the load report, an entry naming a source that the
    // sources read with the list do not hold.
    void tellMissingItem(uint id) const;
    void join(AreaSource *source);
    // Clears the source's link to this playlist once none of its entries is left.
    void unlinkIfGone(AreaSource *source);
    void dropItems();
    void applyGlobalOpacity();
    void emitVolumeChanged();
    void refreshCurrentSlicePanel();
    // Notes the item shown as the one chosen, unless the document is being
    // read (a load, an undo), whose own choice is taken where it is read.
    void rememberShownItem();
    void noteShownItem();
    // The entry of the item remembered as chosen, or -1 when the list holds
    // it no more.
    int rememberedEntry() const;

    QList<AreaSource *> m_items;
    int m_currentIndex = -1;
    QString m_name;
    bool m_mute = false;
    bool m_hidden = false;
    bool m_solo = false;
    float m_opacity = 1.0f;
    float m_volume = 1.0f;
    int m_playMode = PlayForward;
    int m_startMode = StartRestart;
    int m_nextRandomIndex = 0;
    bool m_destroying = false;
    bool m_reading = false;
    QRandomGenerator m_random;

    static QHash<const AreaSourcesGroup *, bool> s_soloStates;
    static bool s_anySolo;
};
