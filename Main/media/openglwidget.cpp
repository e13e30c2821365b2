/*
 * Draws I420 frames through a GL shader program on one quad. setFrame swaps the held shared
 * pointer under m_mutex and then sets m_dirty. While the widget is shown, a coarse timer turns a
 * set flag into update(). paintGL then holds the same mutex while it uploads the three planes as
 * one-channel textures, builds the model, view and projection matrices and draws. initializeGL
 * creates the textures, then the vertex array and buffer, then the program, and ties cleanup to
 * the context's destruction. cleanup makes the context current to free those objects, and the
 * destructor also calls it.
 */
#include "media/openglwidget.h"

#include "media/colormatrix.h"
#include "media/rendergeometry.h"

#include <QMutexLocker>
#include <QOpenGLContext>
#include <QOpenGLShaderProgram>
#include <QOpenGLTexture>
#include <QTimerEvent>

namespace {

// At most 25 repaints a second.
constexpr int kRepaintIntervalMs = 40;

// Four (x, y, u, v) vertices of one quad, drawn as a triangle strip; v = 0 is the picture's top row.
constexpr float kQuad[16] = {
    -1.0f, -1.0f, 0.0f, 1.0f, //
    1.0f, -1.0f, 1.0f, 1.0f, //
    -1.0f, 1.0f, 0.0f, 0.0f, //
    1.0f, 1.0f, 1.0f, 0.0f, //
};

// Only the vertex's x and y are used; z is set to 0 and moved into view by the view matrix.
const char kVertexShader[] = R"(
attribute vec4 vertexIn;
attribute vec2 textureIn;
uniform mat4 model;
uniform mat4 view;
uniform mat4 projection;
varying vec2 textureOut;
void main()
{
    gl_Position = projection * view * model * vec4(vertexIn.xy, 0.0, 1.0);
    textureOut = textureIn;
}
)";

// %1 is the colour matrix as a mat4 literal.
const char kFragmentShader[] = R"(
#ifdef GL_ES
precision mediump float;
#endif
varying vec2 textureOut;
uniform sampler2D tex_y;
uniform sampler2D tex_u;
uniform sampler2D tex_v;
uniform float strideScaleY;
uniform float strideScaleU;
uniform float strideScaleV;
const mat4 yuvToRgb = %1;
void main()
{
    if (textureOut.x < 0.0 || textureOut.x > 1.0 || textureOut.y < 0.0 || textureOut.y > 1.0) {
        gl_FragColor = vec4(1.0, 0.0, 0.0, 1.0);
        return;
    }
    float y = texture2D(tex_y, vec2(textureOut.x * strideScaleY, textureOut.y)).r;
    float u = texture2D(tex_u, vec2(textureOut.x * strideScaleU, textureOut.y)).r;
    float v = texture2D(tex_v, vec2(textureOut.x * strideScaleV, textureOut.y)).r;
    gl_FragColor = vec4((yuvToRgb * vec4(y, u, v, 1.0)).rgb, 1.0);
}
)";

// Values go out column by column, the order in which GLSL's mat4 constructor fills a matrix, each
// with six decimals.
QString matrixLiteral(const ColorMatrix& matrix)
{
    QStringList values;
    for (const auto& column : matrix.columns)
        for (float value : column)
            values << QString::number(double(value), 'f', 6);
    return QStringLiteral("mat4(%1)").arg(values.join(QStringLiteral(", ")));
}

} // namespace

OpenGLWidget::OpenGLWidget(QWidget* parent)
    : QOpenGLWidget(parent)
    , m_vertexBuffer(QOpenGLBuffer::VertexBuffer)
{
}

OpenGLWidget::~OpenGLWidget()
{
    if (m_timerId)
        killTimer(m_timerId);
    // Frees the GL objects while the context still exists.
    cleanup();
    // The base class destroys the context later, when this object is no longer an OpenGLWidget.
    if (QOpenGLContext* current = context())
        disconnect(current, nullptr, this, nullptr);
    // The last frame is released under the mutex, as every other access to m_frame is.
    QMutexLocker lock(&m_mutex);
    m_frame.reset();
}

I420FramePtr OpenGLWidget::frame() const
{
    QMutexLocker lock(&m_mutex);
    return m_frame;
}

bool OpenGLWidget::setFrame(const I420FramePtr& frame)
{
    // The old frame is moved out and destroyed at the end of the function, after the lock is gone,
    // so freeing it never happens while the lock is held.
    I420FramePtr previous;
    {
        QMutexLocker lock(&m_mutex);
        previous = std::move(m_frame);
        m_frame = frame;
    }
    // Set only after the swap, so a timer tick that sees the flag paints the new frame.
    m_dirty = true;
    return true;
}

void OpenGLWidget::timerEvent(QTimerEvent* event)
{
    if (event->timerId() != m_timerId) {
        QOpenGLWidget::timerEvent(event);
        return;
    }
    // isVisible is checked first: while the widget is not visible the flag stays set, and the
    // frame is painted on a later visible tick.
    if (isVisible() && m_dirty.exchange(false))
        update();
}

void OpenGLWidget::showEvent(QShowEvent* event)
{
    QOpenGLWidget::showEvent(event);
    // The check keeps a second show from starting a second timer whose id would be lost.
    if (!m_timerId)
        m_timerId = startTimer(kRepaintIntervalMs, Qt::CoarseTimer);
}

void OpenGLWidget::hideEvent(QHideEvent* event)
{
    QOpenGLWidget::hideEvent(event);
    if (m_timerId) {
        killTimer(m_timerId);
        m_timerId = 0;
    }
}

void OpenGLWidget::initializeGL()
{
    // UniqueConnection keeps one connection to a context even if initializeGL runs again for the
    // same one.
    connect(
        context(), &QOpenGLContext::aboutToBeDestroyed, this, &OpenGLWidget::cleanup, Qt::UniqueConnection);
    initializeOpenGLFunctions();
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    // The order matters: createQuad enables attributes 0 and 1, which createProgram binds to
    // vertexIn and textureIn.
    createTextures();
    createQuad();
    createProgram();
}

void OpenGLWidget::createTextures()
{
    // One texture for each of Y, U and V; edge clamping and linear filtering are set while each is
    // bound.
    for (QOpenGLTexture*& texture : m_textures) {
        texture = new QOpenGLTexture(QOpenGLTexture::Target2D);
        texture->create();
        texture->bind();
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        texture->release();
    }
}

void OpenGLWidget::createQuad()
{
    m_vertexArray.create();
    QOpenGLVertexArrayObject::Binder binder(&m_vertexArray);
    m_vertexBuffer.create();
    m_vertexBuffer.bind();
    m_vertexBuffer.allocate(kQuad, sizeof kQuad);
    glEnableVertexAttribArray(0);
    glEnableVertexAttribArray(1);
    // Each vertex is 16 bytes: position at offset 0, texture coordinate at offset 8.
    glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 4 * sizeof(float), nullptr);
    glVertexAttribPointer(
        1, 2, GL_FLOAT, GL_FALSE, 4 * sizeof(float), reinterpret_cast<void*>(2 * sizeof(float)));
    // The buffer is released while the vertex array is still bound; the array keeps the attribute
    // pointers.
    m_vertexBuffer.release();
}

bool OpenGLWidget::createProgram()
{
    m_program = new QOpenGLShaderProgram;
    // The BT.601 limited-range matrix is written into the fragment source as a constant.
    const QString fragment = QString::fromLatin1(kFragmentShader).arg(matrixLiteral(kBt601LimitedRange));
    if (!m_program->addShaderFromSourceCode(QOpenGLShader::Vertex, kVertexShader)
        || !m_program->addShaderFromSourceCode(QOpenGLShader::Fragment, fragment)) {
        qWarning().noquote() << "OpenGLWidget: shader compilation failed:" << m_program->log();
        // On failure m_program stays allocated but unlinked; paintGL checks isLinked and draws
        // nothing.
        return false;
    }
    // The bindings take effect at link, so they must come before it.
    m_program->bindAttributeLocation("vertexIn", 0);
    m_program->bindAttributeLocation("textureIn", 1);
    if (!m_program->link()) {
        qWarning().noquote() << "OpenGLWidget: shader link failed:" << m_program->log();
        return false;
    }
    m_modelLocation = m_program->uniformLocation("model");
    m_viewLocation = m_program->uniformLocation("view");
    m_projectionLocation = m_program->uniformLocation("projection");
    m_texYLocation = m_program->uniformLocation("tex_y");
    m_texULocation = m_program->uniformLocation("tex_u");
    m_texVLocation = m_program->uniformLocation("tex_v");
    m_strideScaleYLocation = m_program->uniformLocation("strideScaleY");
    m_strideScaleULocation = m_program->uniformLocation("strideScaleU");
    m_strideScaleVLocation = m_program->uniformLocation("strideScaleV");
    return true;
}

void OpenGLWidget::resizeGL(int w, int h)
{
    m_projection.setToIdentity();
    // The view spans 2w by 2h units around the centre, and the quad spans -1..1 scaled by the
    // fitted size. If fittedPictureSize answers 800x450 in an 800x600 widget, the quad covers x
    // -800..800 and y -450..450, which is the full width and three quarters of the height,
    // centred.
    m_projection.ortho(-w, w, -h, h, 0.1f, 100.0f);
}

void OpenGLWidget::uploadPlane(
    int unit, QOpenGLTexture* texture, const uint8_t* data, uint32_t stride, uint32_t rows)
{
    glActiveTexture(GL_TEXTURE0 + unit);
    texture->bind();
    // The texture is as wide as the stride, not the picture; the shader's stride scale keeps the
    // padding columns out of view.
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RED, GLsizei(stride), GLsizei(rows), 0, GL_RED, GL_UNSIGNED_BYTE, data);
}

void OpenGLWidget::paintGL()
{
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glEnable(GL_DEPTH_TEST);
    // Held through the upload, so setFrame waits and cannot release the frame while its planes are
    // read.
    QMutexLocker lock(&m_mutex);
    if (!m_program || !m_program->isLinked() || !m_frame || !m_frame->data || m_frame->width == 0
        || m_frame->height == 0)
        return;
    const I420Frame& frame = *m_frame;

    QOpenGLVertexArrayObject::Binder binder(&m_vertexArray);
    m_program->bind();
    const int rotation = normalizedRotation(frame.rotation);
    const QSizeF size
        = fittedPictureSize(QSizeF(frame.width, frame.height), rotation, QSizeF(width(), height()));
    QMatrix4x4 model;
    // QMatrix4x4 applies later operations to the vertex first, so each corner is turned first and
    // then scaled along screen axes.
    model.scale(float(size.width()), float(size.height()), 1.0f);
    // OpenGL turns counter-clockwise for positive angles; frames turn clockwise.
    model.rotate(-float(rotation), 0.0f, 0.0f, 1.0f);
    QMatrix4x4 view;
    view.translate(0.0f, 0.0f, -6.0f);
    m_program->setUniformValue(m_modelLocation, model);
    m_program->setUniformValue(m_viewLocation, view);
    m_program->setUniformValue(m_projectionLocation, m_projection);

    // Rows of any length: strides need not be multiples of 4. The chroma planes have (height + 1) / 2 rows.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    uploadPlane(0, m_textures[0], frame.dataY(), frame.strideY(), frame.height);
    uploadPlane(1, m_textures[1], frame.dataU(), frame.strideU(), frame.chromaRows());
    uploadPlane(2, m_textures[2], frame.dataV(), frame.strideV(), frame.chromaRows());
    m_program->setUniformValue(m_texYLocation, 0);
    m_program->setUniformValue(m_texULocation, 1);
    m_program->setUniformValue(m_texVLocation, 2);
    // Texture x runs 0..1 across the whole stride; the shader multiplies x by these factors to
    // stop at the picture's last column.
    m_program->setUniformValue(m_strideScaleYLocation, lumaStrideScale(frame.width, frame.strideY()));
    m_program->setUniformValue(m_strideScaleULocation, chromaStrideScale(frame.width, frame.strideU()));
    m_program->setUniformValue(m_strideScaleVLocation, chromaStrideScale(frame.width, frame.strideV()));

    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    m_program->release();
    glActiveTexture(GL_TEXTURE0);
}

void OpenGLWidget::cleanup()
{
    // Nothing to free: either initializeGL never ran, or cleanup has already run, as when the
    // context's destruction precedes the destructor.
    if (!m_program && !m_textures[0])
        return;
    // GL objects can be deleted only with their context current.
    makeCurrent();
    m_vertexBuffer.destroy();
    m_vertexArray.destroy();
    for (QOpenGLTexture*& texture : m_textures) {
        delete texture;
        texture = nullptr;
    }
    delete m_program;
    m_program = nullptr;
    doneCurrent();
}
