/*
 * Tests resolveGLFunctions and the process-wide loadGLFunctions. A recording resolver answers each
 * name with a dummy address, so tests can check that an entry's presence is judged only from the
 * given version and extensions. They also check which names are reported missing and the exact
 * lookup order of the table's 166 names, with core or EXT framebuffer names. Against a real Mesa
 * context, resolved entries must equal the context's own addresses and must draw through a
 * framebuffer object.
 */
#include "testsupport.h"
#include "utils/glloader.h"

#include <QOpenGLFunctions>

namespace {

// Every looked-up name, in order, answered with a dummy address: the address
// alone must never make an entry present.
struct RecordingResolver
{
    QStringList asked;

    // The lambda captures this, so the recorder must outlive every call made through the returned
    // resolver.
    GLProcResolver resolver()
    {
        return [this](const char *name) {
            asked << QString::fromLatin1(name);
            return reinterpret_cast<QFunctionPointer>(&dummy);
        };
    }
    static void dummy() {}
};

// The 19 framebuffer names in the order the table looks them up; the EXT set is the same names
// with the suffix appended.
const QStringList framebufferNames = {
    "glBindFramebuffer", "glBindRenderbuffer", "glCheckFramebufferStatus", "glDeleteFramebuffers",
    "glDeleteRenderbuffers", "glFramebufferRenderbuffer", "glFramebufferTexture1D", "glFramebufferTexture2D",
    "glFramebufferTexture3D", "glGenFramebuffers", "glGenRenderbuffers", "glGenerateMipmap",
    "glGetFramebufferAttachmentParameteriv", "glGetRenderbufferParameteriv", "glIsFramebuffer",
    "glIsRenderbuffer", "glRenderbufferStorage", "glBlitFramebuffer", "glRenderbufferStorageMultisample"};

QStringList withSuffix(const QStringList &names, const QString &suffix)
{
    QStringList out;
    for (const QString &name : names)
        out << name + suffix;
    return out;
}

GLCapabilities capabilities(int major, int minor, const QList<QByteArray> &extensions)
{
    GLCapabilities c;
    c.major = major;
    c.minor = minor;
    for (const QByteArray &e : extensions)
        c.extensions.insert(e);
    return c;
}

// Draws a cleared colour into a texture through a framebuffer object made
// with the table's entries and reads it back.
QRgb clearThroughFramebuffer(const GLFunctionTable &gl, bool ext)
{
    QOpenGLFunctions *f = QOpenGLContext::currentContext()->functions();
    const GLenum target = ext ? GL_FRAMEBUFFER_EXT : GL_FRAMEBUFFER;
    GLuint texture = 0;
    f->glGenTextures(1, &texture);
    f->glBindTexture(GL_TEXTURE_2D, texture);
    // A 4 by 4 RGBA texture with no initial data serves as the colour attachment.
    f->glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 4, 4, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    GLuint framebuffer = 0;
    gl.glGenFramebuffers(1, &framebuffer);
    gl.glBindFramebuffer(target, framebuffer);
    gl.glFramebufferTexture2D(target, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
    QRgb pixel = 0;
    // An incomplete framebuffer skips the clear and returns 0, which never equals the opaque red
    // the tests expect.
    if (gl.glCheckFramebufferStatus(target) == GL_FRAMEBUFFER_COMPLETE) {
        f->glViewport(0, 0, 4, 4);
        f->glClearColor(1.0f, 0.0f, 0.0f, 1.0f);
        f->glClear(GL_COLOR_BUFFER_BIT);
        uchar rgba[4] = {};
        // Pixel (1,1) lies inside the 4 by 4 area cleared to red, so a working table yields
        // qRgba(255, 0, 0, 255).
        f->glReadPixels(1, 1, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
        pixel = qRgba(rgba[0], rgba[1], rgba[2], rgba[3]);
    }
    // Binds 0 before deleting both objects, so nothing made here stays bound.
    gl.glBindFramebuffer(target, 0);
    gl.glDeleteFramebuffers(1, &framebuffer);
    f->glDeleteTextures(1, &texture);
    return pixel;
}

GLCapabilities everything()
{
    // Version 4.5 with these extensions is a case where no name is missing, so every name is
    // looked up.
    return capabilities(4, 5, {"GL_ARB_shader_objects", "GL_EXT_direct_state_access", "GL_EXT_framebuffer_object",
                               "GL_EXT_framebuffer_blit", "GL_EXT_framebuffer_multisample"});
}

// Every name of the table in lookup order, core or EXT framebuffer names.
QStringList allNames(bool useExt)
{
    RecordingResolver recorder;
    GLFunctionTable table;
    resolveGLFunctions(table, useExt, everything(), recorder.resolver());
    return recorder.asked;
}

} // namespace

// Registered so GLCapabilities can serve as a QTest data column.
Q_DECLARE_METATYPE(GLCapabilities)

class TestGLLoader : public QObject
{
    Q_OBJECT

private slots:
    void resolvesInMesaContext_data();
    void resolvesInMesaContext();
    void presenceIsJudgedByVersionAndExtensions_data();
    void presenceIsJudgedByVersionAndExtensions();
    void namesAreLookedUpInOrder();
    void processWideTableLoadsOnce();
};

void TestGLLoader::resolvesInMesaContext_data()
{
    QTest::addColumn<bool>("useExt");
    QTest::newRow("core names") << false;
    QTest::newRow("EXT names") << true;
}

void TestGLLoader::resolvesInMesaContext()
{
    QFETCH(bool, useExt);
    orbeltest::GLTestContext gl;
    QVERIFY(gl.isValid());
    const GLCapabilities caps = GLCapabilities::ofCurrentContext();
    QVERIFY2(caps.atLeast(3, 2), "Mesa offers a recent compatibility context");
    QVERIFY(caps.has("GL_EXT_framebuffer_object"));

    GLFunctionTable table;
    QOpenGLContext *context = gl.context();
    // The context's own getProcAddress answers each name, and with these capabilities no name may
    // be reported missing.
    const QStringList missing = resolveGLFunctions(table, useExt, caps,
                                                   [context](const char *name) { return context->getProcAddress(name); });
    QCOMPARE(missing, QStringList());

    const char *bind = useExt ? "glBindFramebufferEXT" : "glBindFramebuffer";
    // Each entry must hold the exact address the context gives for the name, core or EXT as asked;
    // names outside the framebuffer set, such as glUseProgram, are the same in both runs.
    QVERIFY(reinterpret_cast<QFunctionPointer>(table.glBindFramebuffer) == context->getProcAddress(bind));
    const char *blit = useExt ? "glBlitFramebufferEXT" : "glBlitFramebuffer";
    QVERIFY(reinterpret_cast<QFunctionPointer>(table.glBlitFramebuffer) == context->getProcAddress(blit));
    QVERIFY(reinterpret_cast<QFunctionPointer>(table.glUseProgram) == context->getProcAddress("glUseProgram"));

    QCOMPARE(clearThroughFramebuffer(table, useExt), qRgba(255, 0, 0, 255));

    GLuint buffer = 0;
    // A non-zero name from glGenBuffers shows that an entry outside the framebuffer set is
    // callable too.
    table.glGenBuffers(1, &buffer);
    QVERIFY(buffer != 0);
    table.glDeleteBuffers(1, &buffer);
}

void TestGLLoader::presenceIsJudgedByVersionAndExtensions_data()
{
    QTest::addColumn<GLCapabilities>("caps");
    QTest::addColumn<bool>("useExt");
    QTest::addColumn<QStringList>("missing");

    const QStringList sync = {"glClientWaitSync", "glDeleteSync", "glFenceSync", "glGetInteger64v",
                              "glGetSynciv", "glIsSync", "glWaitSync"};
    const QStringList late = {"glTexStorage2D", "glTextureStorage2DEXT", "glBindFragDataLocation",
                              "glUseProgramObjectARB"};

    // The reported names are compared as a whole, so each expected list is in lookup order:
    // framebuffer names at positions 34 to 52, then the sync names from 153, then the late ones.
    QTest::newRow("GL 2.1 without framebuffer objects")
        << capabilities(2, 1, {}) << false
        << framebufferNames + sync + late;
    // At 2.1 the EXT extensions do not supply core-named entries, so the framebuffer names stay
    // missing.
    QTest::newRow("GL 2.1 with the EXT framebuffer, asked for core names")
        << capabilities(2, 1, {"GL_EXT_framebuffer_object", "GL_EXT_framebuffer_blit"}) << false
        << framebufferNames + sync + late;
    // Asking for EXT names, only the multisample entry lacks its extension; reported names keep
    // the EXT suffix.
    QTest::newRow("GL 2.1 with the EXT framebuffer, asked for EXT names")
        << capabilities(2, 1, {"GL_EXT_framebuffer_object", "GL_EXT_framebuffer_blit"}) << true
        << QStringList{"glRenderbufferStorageMultisampleEXT"} + sync + late;
    // At 2.1 the ARB extensions stand in for the core framebuffer, sync, texture storage and ARB
    // shader names, so only the two names they do not cover are reported.
    QTest::newRow("GL 2.1 with ARB extensions")
        << capabilities(2, 1, {"GL_ARB_framebuffer_object", "GL_ARB_sync", "GL_ARB_shader_objects",
                               "GL_ARB_texture_storage"})
        << false << QStringList{"glTextureStorage2DEXT", "glBindFragDataLocation"};
    QTest::newRow("GL 4.5 with everything")
        << capabilities(4, 5, {"GL_ARB_shader_objects", "GL_EXT_direct_state_access"})
        << false << QStringList{};
    // At 1.1 even glActiveTexture is missing, so all 166 names are reported.
    QTest::newRow("GL 1.1, nothing beyond it") << capabilities(1, 1, {}) << false << allNames(false);
}

void TestGLLoader::presenceIsJudgedByVersionAndExtensions()
{
    QFETCH(GLCapabilities, caps);
    QFETCH(bool, useExt);
    QFETCH(QStringList, missing);

    RecordingResolver recorder;
    GLFunctionTable table;
    const QStringList reported = resolveGLFunctions(table, useExt, caps, recorder.resolver());
    QCOMPARE(reported, missing);
    // Reported and looked-up names together make 166, and in the 1.1 case nothing is asked at all:
    // a name judged missing is never looked up.
    QCOMPARE(recorder.asked.size() + reported.size(), 166);
    // Missing entries stay null although the resolver gave an address.
    QCOMPARE(table.glBindFramebuffer == nullptr, missing.contains("glBindFramebuffer")
                                                      || missing.contains("glBindFramebufferEXT"));
    QCOMPARE(table.glFenceSync == nullptr, missing.contains("glFenceSync"));
    QCOMPARE(table.glUseProgram == nullptr, missing.contains("glUseProgram"));
}

void TestGLLoader::namesAreLookedUpInOrder()
{
    const GLCapabilities all = everything();
    RecordingResolver core;
    GLFunctionTable table;
    QVERIFY(resolveGLFunctions(table, false, all, core.resolver()).isEmpty());
    QCOMPARE(core.asked.size(), 166);
    QCOMPARE(core.asked.first(), QStringLiteral("glActiveTexture"));
    QCOMPARE(core.asked.at(2), QStringLiteral("glMultiTexCoord1d"));
    QCOMPARE(core.asked.at(33), QStringLiteral("glMultiTexCoord4sv"));
    // Positions 34 to 52 hold the 19 framebuffer names, and the sync names start at 153.
    QCOMPARE(core.asked.mid(34, 19), framebufferNames);
    QCOMPARE(core.asked.at(53), QStringLiteral("glBindBuffer"));
    QCOMPARE(core.asked.at(59), QStringLiteral("glBlendFuncSeparate"));
    QCOMPARE(core.asked.at(60), QStringLiteral("glAttachShader"));
    QCOMPARE(core.asked.at(152), QStringLiteral("glVertexAttribPointer"));
    QCOMPARE(core.asked.at(153), QStringLiteral("glClientWaitSync"));
    QCOMPARE(core.asked.last(), QStringLiteral("glUseProgramObjectARB"));

    RecordingResolver ext;
    QVERIFY(resolveGLFunctions(table, true, all, ext.resolver()).isEmpty());
    // Only those 19 names change when EXT names are asked for; everything before and after is
    // looked up identically.
    QCOMPARE(ext.asked.mid(34, 19), withSuffix(framebufferNames, "EXT"));
    QCOMPARE(ext.asked.mid(0, 34), core.asked.mid(0, 34));
    QCOMPARE(ext.asked.mid(53), core.asked.mid(53));
}

void TestGLLoader::processWideTableLoadsOnce()
{
    // Expects that nothing earlier in this process has loaded the table.
    QVERIFY(!glFunctionsLoaded());
    QTest::ignoreMessage(QtWarningMsg, "OpenGL functions cannot be loaded without a current context");
    // Without a current context the load warns and leaves the table unloaded, and it does not
    // count as the deciding first load.
    loadGLFunctions(false);
    QVERIFY(!glFunctionsLoaded());

    orbeltest::GLTestContext gl;
    QVERIFY(gl.isValid());
    loadGLFunctions(true);
    QVERIFY(glFunctionsLoaded());
    const QFunctionPointer ext = gl.context()->getProcAddress("glBindFramebufferEXT");
    QVERIFY(reinterpret_cast<QFunctionPointer>(glFunctions.glBindFramebuffer) == ext);
    QVERIFY(glFunctions.glUseProgram);

    // The first call decided the framebuffer names for the whole process.
    loadGLFunctions(false);
    // The later call asking for core names keeps the EXT addresses already loaded.
    QVERIFY(reinterpret_cast<QFunctionPointer>(glFunctions.glBindFramebuffer) == ext);
    QCOMPARE(clearThroughFramebuffer(glFunctions, true), qRgba(255, 0, 0, 255));
}

ORBEL_TEST_MAIN(TestGLLoader)
#include "tst_glloader.moc"
