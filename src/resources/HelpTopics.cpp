/*
 * Maps help topic numbers to one of two things: an HTML page compiled into the program's Qt
 * resources, or a short context-help text from a fixed table. Page look-ups all go through
 * pageIfPresent, which first makes sure the "help" resources are registered. It then builds a
 * ":/help/<name>" path and returns it in "qrc:" URL form only when that resource exists, so a
 * caller can treat an empty QString as "no such page". Context help is a constant table searched
 * from the front, and the whole table is also handed out as a span. The only state shared between
 * calls is the one-time resource registration.
 */
#include "resources/HelpTopics.h"

#include <QFile>
#include <QtGlobal>

// The pages live in a resource file compiled into the static UI library, so
// they must be registered by name before the first look-up.
static void registerHelpPages() {
    // A function-local static with a lambda initialiser runs its body once, on the first call, and
    // C++ guarantees that even when threads race into it. Every later call only reads done, so
    // Q_INIT_RESOURCE is never repeated however many look-ups happen. The function sits outside
    // namespace tavrel because the macro declares and calls a function of the global namespace.
    static const bool done = [] {
        // The argument is the base name of the resource collection. The macro calls the
        // initialiser generated for that collection, which is what makes the ":/help/" paths
        // visible to QFile.
        Q_INIT_RESOURCE(help);
        return true;
    }();
    (void)done;
}

namespace tavrel {

namespace {

// Turns a page name into a URL only if the page is really there. For example, "contents.html"
// gives the path ":/help/contents.html", and the function returns "qrc:/help/contents.html" when
// that resource exists or an empty QString when it does not. A name that is not in the resources
// therefore never reaches a viewer as a broken link.
QString pageIfPresent(const QString& name) {
    // Registration has to come before the QFile::exists check. Without it, the resource paths
    // would be unknown and every page would look absent, so every look-up would return an empty
    // string.
    registerHelpPages();
    const QString path = QStringLiteral(":/help/") + name;
    // QFile accepts the ":/" form, but a URL needs the "qrc" scheme in front. Prefixing it only on
    // success keeps the empty string as the single "not found" value.
    return QFile::exists(path) ? QStringLiteral("qrc") + path : QString();
}

// The table is not sorted by topic number, so contextHelpText has to scan it in full. If a number
// appeared twice, the first entry would win and the second would never be shown. The texts are
// string literals, so the pointers handed out stay valid for the whole run of the program. Several
// entries share one text under different numbers, for example 158 and 124; they are separate
// topics and need separate rows.
constexpr ContextHelpTopic Topics[] = {
    // Every dialog.
    {11513, "Closes the dialog and takes over what you entered."},
    {11514, "Closes the dialog without taking over your changes."},

    // Region and site dialogs.
    {11512, "The name of the region, up to 31 characters. No other region or site may have the same name."},
    {11518,
     "The type of the logger: ORVI RC is reached through a modem and dialled by the program; ORVI PC is "
     "on a direct serial cable. Choosing ORVI PC shortens the site name to 8 characters."},
    {11520,
     "The name of the site: up to 32 characters for an ORVI RC site, 8 for an ORVI PC site. It must not "
     "be in use by another region or site."},
    {11528,
     "The logger's serial number (1 to 65535). The program recognises the logger by it when it answers; "
     "no two sites may have the same number."},
    {11522,
     "The hex dump file of this logger's memory. It is rewritten after every read and is the starting "
     "point of the next read. Choose it with Browse."},
    {11524, "The site's log file. Every event of the site is appended to it as one line."},
    {11530, "Chooses the hex dump file of the site."},
    {11531, "Chooses the log file of the site."},
    {11527,
     "Opens the extended set-up of an ORVI RC site: login, modem strings and wind sensors. Not available "
     "for ORVI PC sites."},

    // Extended set-up of a site; the parameter block set-up shares the sensor topics.
    {11380, "First user ID for logging in to the logger, up to 8 characters."},
    {11382, "Password belonging to user ID 1, up to 8 characters; shown as asterisks."},
    {11384, "Second user ID of the logger, up to 8 characters."},
    {11386, "Password belonging to user ID 2, up to 8 characters; shown as asterisks."},
    {11389, "The telephone number of the site's modem, dialled to reach the logger."},
    {179, "The telephone number of the SMS service centre that the site's modem uses."},
    {177,
     "The first initialisation string of the site's modem, normally the PIN of its SIM card. It is "
     "shown as asterisks."},
    {11391,
     "The second initialisation string of the site's modem. The logger receives it at its next "
     "connection; the modem test uses it to prepare the PC's modem for the online test."},
    {11393, "The dial command prefix of the site's modem; the telephone number is appended to it."},
    {11395, "The command with which the site's modem hangs up."},
    {11398, "Windrun of anemometer 1 (sensor calibration), 0 to 2048. Change it with the arrow buttons."},
    {11400, "Windrun of anemometer 2 (sensor calibration), 0 to 2048. Change it with the arrow buttons."},
    {11402, "Windrun of anemometer 3 (sensor calibration), 0 to 2048. Change it with the arrow buttons."},
    {11405, "Offset of anemometer 1 (sensor calibration), 0 to 2048. Change it with the arrow buttons."},
    {11407, "Offset of anemometer 2 (sensor calibration), 0 to 2048. Change it with the arrow buttons."},
    {11409, "Offset of anemometer 3 (sensor calibration), 0 to 2048. Change it with the arrow buttons."},
    {11412, "The type of windvane 1: None, SEK-12 or SEK-36."},
    {11413, "The type of windvane 2: None, SEK-12 or SEK-36."},
    {11416, "The averaging time of the logger's measurements, 1 to 60 minutes."},

    // Site properties.
    {143,
     "Automatic Call: the loggers call the PC by themselves and are not dialled. The standby time is "
     "then not offered."},
    {11472, "Reference date of the dial schedule (month/day/year)."},
    {11474, "Reference time of the dial schedule (hours:minutes)."},
    {11476,
     "How often the sites are called, counted from the reference date and time: every day, every week "
     "or every 2 weeks; Manual means never by schedule."},
    {181, "The standby time of the loggers' modems, 5 minutes to 4 hours."},
    {185, "SMS Alarming: the loggers report their alarms by SMS."},
    {186, "Message Responding: the loggers answer SMS messages."},
    {11471,
     "Loads the firmware image file below into each logger at its next call. The image is checked when "
     "you choose it."},
    {161, "The firmware image file (.img) for the automatic update."},
    {162, "Chooses the firmware image file."},
    {159, "Name and version of the firmware in the chosen image file, or why the file cannot be used."},
    {11478, "Writes the statistics files (.tvd) after each read."},
    {11479, "Writes the compact statistics files (.sta) after each read."},
    {11480, "Writes the time-series files (.txt) after each read."},
    {11481, "Writes the hex dump of the logger's memory after each read."},

    // Serial line.
    {11430, "The speed of the PC's serial port in bits per second (9600 unless the modem needs another)."},
    {11436, "The number of data bits per character (normally 8)."},
    {2, "The parity bit of each character (normally None)."},
    {11438, "The number of stop bits (normally 1)."},
    {11434, "Flow control between the PC and the modem: XON/XOFF, Hardware (RTS/CTS), Both or None."},
    {11441, "Sets 9600 bits per second, 8 data bits, no parity, 1 stop bit and no flow control."},
    {11440, "Saves the settings now; the dialog stays open."},
    {11439, "Opens the FIFO buffer settings of the serial port."},
    {500,
     "FIFO buffers of the serial port. Lower levels can cure connection problems; higher levels give "
     "faster transfers."},

    // PC modem.
    {11468, "The serial port to which the PC's modem is connected. Only ports found on this PC are listed."},
    {11459,
     "A telephone number. In Modem Properties: the number of the PC's own modem line, written into each "
     "logger as the number to call. In the modem test: the number dialled for the online test."},
    {176, "The PIN string sent to the PC's modem when it is initialised; shown as asterisks."},
    {11461, "The initialisation string of the PC's modem, sent after the PIN string."},
    {11463, "The dial command prefix of the PC's modem; the site's telephone number is appended to it."},
    {11465, "The command with which the PC's modem hangs up."},

    // Modem test.
    {193, "The ORVI RC site whose modem strings and telephone number the online test uses."},
    {189, "Received signal strength (RSSI) that the modem reports."},
    {188, "Bit error rate of the received signal (Rx quality) that the modem reports."},
    {190, "Asks the PC's modem for its signal quality without making a call."},
    {191, "Dials the number above, asks for the signal quality during the call, then hangs up."},
    {192, "The step in progress and the modem's last reply."},

    // Windvane.
    {136, "The kind of device that answered."},
    {137, "The windvane type the vane reports: SEK-12 or SEK-36."},
    {138, "The firmware version of the windvane."},
    {139, "The serial number of the windvane."},
    {140, "The wind direction the vane measures, in degrees."},
    {141, "The raw Gray code of the vane's position."},
    {142, "Analogue channel 0 of the vane."},
    {127, "Analogue channel 1 of the vane."},
    {128, "Calibration minimum of channel 0, as stored in the vane."},
    {129, "Calibration minimum of channel 1, as stored in the vane."},
    {130, "Calibration maximum of channel 0, as stored in the vane."},
    {131, "Calibration maximum of channel 1, as stored in the vane."},
    {132, "The serial number to write into the vane."},
    {133, "Calibration minimum of channel 0 to write into the vane."},
    {134, "Calibration minimum of channel 1 to write into the vane."},
    {135, "Calibration maximum of channel 0 to write into the vane."},
    {125, "Calibration maximum of channel 1 to write into the vane."},
    {126, "Reads the vane's data again and again and shows it."},
    {145, "Writes the serial number and the calibration values into the vane."},
    {144, "The result of the last request, or what went wrong."},

    // Actual data.
    {11573, "Current wind speed of anemometer 1 in m/s."},
    {11574, "Current wind speed of anemometer 2 in m/s."},
    {11575, "Current wind speed of anemometer 3 in m/s."},
    {11576, "Current wind speed of a fourth anemometer (not available)."},
    {148, "Average wind speed of anemometer 1 in m/s."},
    {149, "Average wind speed of anemometer 2 in m/s."},
    {147, "Average wind speed of anemometer 3 in m/s."},
    {165, "Average wind speed of a fourth anemometer (not available)."},
    {11577, "Current wind direction of windvane 1 in degrees."},
    {11578, "Current wind direction of windvane 2 in degrees."},
    {11579, "Current wind direction of a third windvane (not available)."},
    {11580, "Current wind direction of a fourth windvane (not available)."},
    {150, "Average wind direction of windvane 1 in degrees."},
    {152, "Average wind direction of windvane 2 in degrees."},
    {153, "Average wind direction of a third windvane (not available)."},
    {166, "Average wind direction of a fourth windvane (not available)."},
    {175, "Current temperature in degrees Celsius."},
    {173, "Average temperature in degrees Celsius."},
    {172, "Current air pressure in mbar."},
    {174, "Average air pressure in mbar."},
    {11586, "Voltage of the logger's internal battery."},
    {11590, "Voltage of the external battery."},
    {167, "The frequency of the logger's oscillator in MHz."},
    {11587, "The result of the last request, or what went wrong."},
    {11588, "The cause and the time of the logger's last reset."},
    {11589, "The logger's clock (year/month/day hours:minutes:seconds)."},

    // Firmware.
    {11565, "The firmware image file (.img) to download into a bank or to compare with one."},
    {11566, "Chooses the firmware image file."},
    {163, "Name and version of the firmware in the image file."},
    {11559, "The program bank of the logger to work on."},
    {11562, "Makes the chosen bank the one the logger runs."},
    {164, "Name and version of the firmware in the chosen bank, and the bank's state."},
    {11563, "Reads the chosen bank into the image file."},
    {11564, "Transfers the image file into the chosen bank."},
    {168, "Compares the chosen bank with the image file."},
    {187, "Has the logger check the checksum of the chosen bank."},
    {11552, "The result of the last request to the logger, or what went wrong."},
    {11554, "Progress of the transfer."},

    // Command test.
    {63, "The device command to send."},
    {11550, "The data of the request, as text. After the answer it shows the answer's data."},
    {11555, "Sends the command with the data to the connected logger."},

    // View settings. Several topics serve two choices.
    {154, "Shows the frequency distribution of the wind speed of anemometer 1 in the chart panel."},
    {157, "Shows the frequency distribution of the wind speed of anemometer 2 in the chart panel."},
    {155, "Shows the frequency distribution of the wind speed of anemometer 3 in the chart panel."},
    {156, "Shows the wind-direction statistics of anemometer 1 against windvane 1 in the chart panel."},
    {158, "Chooses the chart that the chart panel of the main window draws for the selected site."},
    {124, "Chooses the chart that the chart panel of the main window draws for the selected site."},
    {169, "The main window shows the status of the selected site."},
    {178, "The main window shows the history of the selected site: its status history or its log file."},
    {170, "The main window shows the extended GSM settings of the selected site."},
    {171, "The main window shows a chart of the selected site's data."},
};

}  // namespace

// Topic ContentsTopic (0) is sent to contents.html rather than to "cmd_0.html". Every other number
// becomes "cmd_<decimal number>.html"; topic 20, for example, looks up "cmd_20.html". That page
// may not exist, in which case the result is empty.
QString tavrelHelpPage(uint32_t topic) {
    if (topic == ContentsTopic) return tavrelContentsPage();
    return pageIfPresent(QStringLiteral("cmd_%1.html").arg(topic));
}

// Goes through pageIfPresent like every other page, so it too returns an empty string when the
// contents page is not among the resources.
QString tavrelContentsPage() {
    return pageIfPresent(QStringLiteral("contents.html"));
}
QString tavrelUsingHelpPage() {
    return pageIfPresent(QStringLiteral("using_help.html"));
}

// The span's length comes from the array itself, so rows added to Topics appear here without any
// other change. It views static storage, so callers may keep it.
std::span<const ContextHelpTopic> ContextHelpTopics() {
    return Topics;
}

// A linear scan that returns the first row whose number matches. There is no row for 0, so
// contextHelpText(0) returns nullptr, as does any other unlisted number; callers must check for it
// before using the text.
const char* contextHelpText(uint32_t topic) {
    for (const ContextHelpTopic& t : Topics) {
        if (t.topic == topic) return t.text;
    }
    return nullptr;
}

}  // namespace tavrel
