/*
 * Drives FTDI USB-serial chips through libftdi behind the FtdiPort and FtdiBus interfaces.
 * findChips queries each vendor/product pair of ftdiChipModels in turn and gathers the devices and
 * their serial strings into one flat list in a fixed order. A position in that list is the index
 * that openByIndex matches, and the serial at that position is what openBySerial compares against.
 * A port owns one ftdi_context from construction to destruction, and each line setting fails
 * unless a chip has been opened into it. Data bits, stop bits and parity are cached so the break
 * calls can send them again; the bus lists serials through a throwaway context.
 */
#include "ftdiport.h"

#include <QElapsedTimer>

#include <ftdi.h>
#include <libusb.h>

#include <cstring>

namespace {

// Every chip on the bus in a fixed order, with their serial numbers.
bool findChips(ftdi_context *context, QList<libusb_device *> *devices, QList<QByteArray> *serials)
{
    // True once any model query succeeds, even when that query finds no chips, so a bus with no
    // chips still lists successfully and returns an empty list.
    bool any = false;
    for (const FtdiChipModel &chip : ftdiChipModels()) {
        ftdi_device_list *list = nullptr;
        const int count = ftdi_usb_find_all(context, &list, chip.vendor, chip.product);
        if (count < 0)
            continue;
        any = true;
        for (ftdi_device_list *entry = list; entry; entry = entry->next) {
            // The buffer is zeroed and libftdi gets one byte less than its size, so the string
            // always stays terminated. A failed query leaves an empty serial rather than skipping
            // the chip, which keeps devices and serials the same length and matched by position.
            char serial[128] = {};
            if (ftdi_usb_get_strings(context, entry->dev, nullptr, 0, nullptr, 0, serial, sizeof serial - 1) < 0)
                serial[0] = 0;
            if (devices)
                devices->append(libusb_ref_device(entry->dev));
            if (serials)
                serials->append(QByteArray(serial));
        }
        ftdi_list_free(&list);
    }
    return any;
}

class LibFtdiPort : public FtdiPort
{
public:
    // The context may be null if ftdi_new fails; every method checks for this through m_open or
    // m_context.
    LibFtdiPort()
        : m_context(ftdi_new())
    {
        // ftdi_sio holds the chip as a serial port: detached while the port
        // is open and given back when it closes (not left detached until
        // the chip is plugged in again).
        if (m_context)
            m_context->module_detach_mode = AUTO_DETACH_REATACH_SIO_MODULE;
    }
    ~LibFtdiPort() override
    {
        // Closes the USB handle before the context that holds it is freed.
        close();
        if (m_context)
            ftdi_free(m_context);
    }

    // The index counts across all models in ftdiChipModels order, so index 0 is the first chip of
    // the first model that has any chips.
    bool openByIndex(int index) override { return openWhere([index](int i, const QByteArray &) { return i == index; }); }
    bool openBySerial(const QByteArray &serial) override
    {
        return openWhere([&serial](int, const QByteArray &s) { return s == serial; });
    }
    bool isOpen() const override { return m_open; }
    void close() override
    {
        // Only an opened context has a USB handle to close; calling close twice does nothing.
        if (m_open)
            ftdi_usb_close(m_context);
        m_open = false;
    }
    bool resetDevice() override { return m_open && ftdi_usb_reset(m_context) == 0; }
    bool setDivisor(int divisor) override
    {
        // The divisor is applied to a 3 MHz base clock: a divisor of 26 asks libftdi for 3000000 /
        // 26 = 115384 baud. A zero or negative divisor is refused before any division.
        return m_open && divisor > 0 && ftdi_set_baudrate(m_context, 3000000 / divisor) == 0;
    }
    bool setDataCharacteristics(int dataBits, int stopBits, int parity) override
    {
        // Any value other than 7 means 8 data bits, and any value other than 2 means one stop bit.
        // Parity values other than NoParity are passed through unchanged as libftdi parity values.
        // The values are cached even when the port is closed, so the break calls can reuse them.
        m_bits = dataBits == 7 ? BITS_7 : BITS_8;
        m_stop = stopBits == 2 ? STOP_BIT_2 : STOP_BIT_1;
        m_parity = parity == NoParity ? NONE : ftdi_parity_type(parity);
        return m_open && ftdi_set_line_property2(m_context, m_bits, m_stop, m_parity, BREAK_OFF) == 0;
    }
    bool setNoFlowControl() override { return m_open && ftdi_setflowctrl(m_context, SIO_DISABLE_FLOW_CTRL) == 0; }
    bool clearRts() override { return m_open && ftdi_setrts(m_context, 0) == 0; }
    bool purgeTransmit() override { return m_open && ftdi_tcoflush(m_context) == 0; }
    bool purgeReceive() override { return m_open && ftdi_tciflush(m_context) == 0; }
    bool setTimeouts(int readMs, int writeMs) override
    {
        if (!m_context)
            return false;
        // The timeouts go into the context, which bounds each USB transfer. They work before the
        // port is opened, and the read timeout also limits how long read() keeps waiting.
        m_context->usb_read_timeout = readMs;
        m_context->usb_write_timeout = writeMs;
        m_readTimeoutMs = readMs;
        return true;
    }
    bool driverVersion(quint32 *version) override
    {
        // Reports the libftdi library version, one byte per part: major 2, minor 3, micro 4
        // becomes 0x020304.
        const ftdi_version_info info = ftdi_get_library_version();
        *version = (quint32(info.major & 0xFF) << 16) | (quint32(info.minor & 0xFF) << 8) | quint32(info.micro & 0xFF);
        return true;
    }
    bool setBreakOn() override
    {
        // A break is set by sending the whole line setting again with the cached bits, stop bits
        // and parity, so the framing stays as it was configured.
        return m_open && ftdi_set_line_property2(m_context, m_bits, m_stop, m_parity, BREAK_ON) == 0;
    }
    bool setBreakOff() override
    {
        return m_open && ftdi_set_line_property2(m_context, m_bits, m_stop, m_parity, BREAK_OFF) == 0;
    }
    int write(const unsigned char *data, int length) override
    {
        if (!m_open)
            return -1;
        const int written = ftdi_write_data(m_context, data, length);
        // Every libftdi error code becomes -1.
        return written < 0 ? -1 : written;
    }
    int read(unsigned char *data, int length) override
    {
        if (!m_open)
            return -1;
        // libftdi answers with what it has: wait for the rest until the
        // read time-out, as the D2XX read does.
        QElapsedTimer timer;
        timer.start();
        int got = 0;
        while (got < length) {
            const int n = ftdi_read_data(m_context, data + got, length - got);
            // An error after some bytes have arrived returns those bytes, so data already read is
            // not lost; an error before any bytes arrive returns -1.
            if (n < 0)
                return got > 0 ? got : -1;
            got += n;
            // The timer runs from the start of the call and is not reset when data arrives. With
            // length 10 and a 120 ms timeout, 4 bytes followed by empty reads returns 4 once 120
            // ms have passed since the call began.
            if (n == 0 && timer.elapsed() >= m_readTimeoutMs)
                break;
        }
        return got;
    }

private:
    template<typename Match>
    bool openWhere(Match match)
    {
        // Opening again while already open is refused; the caller must close first.
        if (!m_context || m_open)
            return false;
        QList<libusb_device *> devices;
        QList<QByteArray> serials;
        // The return value is not needed here: when no chip is found the list is empty and nothing
        // opens.
        findChips(m_context, &devices, &serials);
        bool opened = false;
        for (int i = 0; i < devices.size(); ++i) {
            // Only the first match gets an open attempt. The loop still runs to the end so that
            // every reference taken by findChips is released.
            if (!opened && match(i, serials.at(i)))
                opened = ftdi_usb_open_dev(m_context, devices.at(i)) == 0;
            libusb_unref_device(devices.at(i));
        }
        m_open = opened;
        return opened;
    }

    ftdi_context *m_context;
    bool m_open = false;
    ftdi_bits_type m_bits = BITS_8;
    // Two stop bits stay in effect until setDataCharacteristics replaces them.
    ftdi_stopbits_type m_stop = STOP_BIT_2;
    ftdi_parity_type m_parity = NONE;
    // Default read wait in milliseconds until setTimeouts is called.
    int m_readTimeoutMs = 120;
};

class LibFtdiBus : public FtdiBus
{
public:
    bool listSerials(QList<QByteArray> *serials) override
    {
        // The list is cleared first, so a failure leaves it empty.
        serials->clear();
        ftdi_context *context = ftdi_new();
        if (!context)
            return false;
        // Passing null for devices means no device references are taken, so there is nothing to
        // release.
        const bool ok = findChips(context, nullptr, serials);
        ftdi_free(context);
        return ok;
    }
    std::unique_ptr<FtdiPort> createPort() override { return std::make_unique<LibFtdiPort>(); }
};

} // namespace

const QList<FtdiChipModel> &ftdiChipModels()
{
    // Built once. The order of this list sets the order of the index used by openByIndex.
    static const QList<FtdiChipModel> chips = {
        {0x0403, 0x6001}, {0x0403, 0x6010}, {0x0403, 0x6011}, {0x0403, 0x6014}, {0x0403, 0x6015}};
    return chips;
}

std::unique_ptr<FtdiBus> createLibFtdiBus()
{
    return std::make_unique<LibFtdiBus>();
}
