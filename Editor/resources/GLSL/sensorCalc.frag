// Sensor sampling: every fragment stands for one sensor pixel. Its point in
// the rendered frame comes from the node texture (x in the even rows, y in
// the odd ones); the picture around the point is averaged by the sensor's
// type and size (a radius in texels of the frame).
uniform sampler2D inputData;
uniform sampler2D inputTexture;
uniform float nodes;
uniform int sensorType;
uniform float sensorSize;
uniform float inputSizeX;
uniform float inputSizeY;
uniform int renderSizeX;
uniform int renderSizeY;

vec4 pick(vec2 point)
{
    return texture2D(inputTexture, point);
}

void main()
{
    float ax = gl_FragCoord.x / float(renderSizeX);
    float rowHalf = 0.5 / float(renderSizeY);
    float ay = (gl_FragCoord.y - 0.5) / float(renderSizeY);
    vec2 pixAdr = vec2(texture2D(inputData, vec2(ax, ay + rowHalf / 2.0)).r,
                       texture2D(inputData, vec2(ax, ay + rowHalf / 2.0 + rowHalf)).r);
    float s = sensorSize;
    float dx = inputSizeX;
    float dy = inputSizeY;
    // The sums are divided by the number of reads, which is (2s + 1) per
    // arm for a whole size and keeps a fractional size an average too.
    vec4 sum = vec4(0.0);
    float count = 0.0;
    if (sensorType == 0) {
        sum = pick(pixAdr);
        count = 1.0;
    } else if (sensorType == 1) {
        for (float k = -s; k < s + 1.0; k += 1.0) {
            for (float m = -s; m < s + 1.0; m += 1.0) {
                sum += pick(pixAdr + vec2(k * dx, m * dy));
                count += 1.0;
            }
        }
    } else if (sensorType == 2) {
        for (float k = -s; k < s + 1.0; k += 1.0) {
            sum += pick(pixAdr + vec2(k * dx, 0.0));
            count += 1.0;
        }
    } else if (sensorType == 3) {
        for (float m = -s; m < s + 1.0; m += 1.0) {
            sum += pick(pixAdr + vec2(0.0, m * dy));
            count += 1.0;
        }
    } else if (sensorType == 4) {
        for (float k = -s; k < s + 1.0; k += 1.0) {
            sum += pick(pixAdr + vec2(k * dx, k * dx));
            sum += pick(pixAdr + vec2(-k * dx, k * dx));
            count += 2.0;
        }
    } else if (sensorType == 5) {
        for (float k = -s; k < s + 1.0; k += 1.0) {
            sum += pick(pixAdr + vec2(k * dx, 0.0));
            sum += pick(pixAdr + vec2(0.0, k * dx));
            count += 2.0;
        }
    } else if (sensorType == 6) {
        float g = sqrt(s);
        for (float k = -s; k < s + 1.0; k += 1.0) {
            for (float m = -s; m < s + 1.0; m += 1.0) {
                float tk = k * dx;
                float tm = m * dy;
                float w = 1.0 / (g * 2.5066) * exp(-(tk * tk + tm * tm) / (2.0 * g * g));
                sum += w * pick(pixAdr + vec2(tk, tm));
            }
        }
        count = 2.0 * s + 1.0;
    }
    gl_FragColor = count > 0.0 ? sum / count : vec4(0.0);
}
