// The request channel's push dispatch over arbitrary messages, with the session's collections and
// a waiting ticket behind it: no input may crash, hang or read outside the message. The first byte
// picks the command word (so every push kind is reached), the rest is the payload.
#include "DebugLog.h"
#include "TClientTrading.h"
#include "TCompanyItem.h"
#include "TCustBillSumms.h"
#include "TCustBills.h"
#include "TCustHistorys.h"
#include "TCustomerItem.h"
#include "TMails.h"
#include "TOrderResultReceiver.h"
#include "TProducts.h"
#include "TSYSParams.h"
#include "TTickContainer.h"

#include <QCoreApplication>

#include <cstddef>
#include <cstdint>

using namespace kmx;

namespace {

constexpr uint16_t kCommands[] = {108,  301,  2001, 2012, 2041, 5105, 6030, 5106, 6031,
                                  5108, 6022, 5302, 5303, 5305, 5306, 6514, 6600, 4321};

struct Ticket : TOrderResultReceiver
{
    double sum = 0;
    void OrderResult(const char* data) override
    {
        for (int i = 0; i < 24; ++i) {
            sum += static_cast<unsigned char>(data[i]);
        }
    }
};

struct Session
{
    TProducts products;
    TCustBills bills{TCustBills::kOpenPositions, &products};
    TCustBills pending{TCustBills::kPendingOrders, &products};
    TCustBillSumms summs{&products, &bills};
    TCustHistorys historys;
    TMails mails;
    TSYSParams sysParams;
    TCustomerItem customer;
    TCompanyItem company;
    TTickContainer ticks;
    Ticket ticket;
    TClientTrading trading;

    Session()
    {
        trading.Products = &products;
        trading.CustBills = &bills;
        trading.CustPendBills = &pending;
        trading.CustBillSumms = &summs;
        trading.CustHistorys = &historys;
        trading.Mails = &mails;
        trading.SysParams = &sysParams;
        trading.Customer = &customer;
        trading.CustCompany = &company;
        trading.TickContainer = &ticks;
        trading.OrderTicket = &ticket;
        trading.OnDataPush = [](TClientTrading&, const char*, size_t) {};
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static int argc = 1;
    static char name[] = "trading_push_fuzz";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* app = [] {
        // Pushes that do not decode are logged; a smoke run must not fill the disk with the lines.
        SetLogFileName("/dev/null");
        return new QCoreApplication(argc, argv);
    }();
    (void)app;
    static Session* session = new Session;
    if (size == 0) {
        return 0;
    }
    const uint16_t command = kCommands[data[0] % (sizeof(kCommands) / sizeof(kCommands[0]))];
    session->trading.DispatchPush(command, reinterpret_cast<const char*>(data + 1), size - 1);
    // Keep the collections from growing without bound over a long run.
    if (session->historys.Count() > 1000) {
        session->historys.Clear();
    }
    if (session->mails.Count() > 1000) {
        session->mails.Clear();
    }
    return 0;
}
