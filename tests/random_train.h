// Random trains for the property tests of lost motion and loads: gears with
// random teeth and shifts, ring gears, racks with a gear beyond them, gears on
// axles, chain and belt sets and (when asked) planetary sets, hung on random
// earlier objects. Every rack and wheel set gets a gear beyond it, so the
// leaves of the tree are always gears.
#pragma once

#include <random>
#include <string>

#include "train_fixtures.h"

namespace tw::testing {

struct RandomTrainOptions {
    int objects = 12;
    double maxBacklash = 0;  // each gear, ring gear and planetary set gets a backlash up to this
    bool chains = false;     // chain sets, whose power ratio is not their speed ratio
    bool planetary = false;
    bool helical = false;  // one helix for the whole train
};

inline model::Document randomTrain(std::mt19937& rng, const RandomTrainOptions& opt) {
    auto uniform = [&](double a, double b) {
        return std::uniform_real_distribution<double>(a, b)(rng);
    };
    auto pick = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); };
    model::Document doc = trainWithRoot();
    auto setup = [&](model::DesignObject& o) -> model::DesignObject& {
        if (opt.helical) {
            o.helix.form = model::HelixForm::Helical;
            o.helix.angle = 15 * model::kPi / 180;
        }
        if (o.type != model::ObjectType::Rack && o.type != model::ObjectType::Chain &&
            o.type != model::ObjectType::Belt && opt.maxBacklash > 0)
            o.backlash = uniform(0, opt.maxBacklash);
        return o;
    };
    auto gear = [&](model::ObjectId parent, model::Connection connection, int lo, int hi) {
        model::DesignObject& g =
            setup(hang(doc, model::ObjectType::Gear, parent, connection, uniform(-3, 3)));
        g.N = lo + pick(hi - lo + 1);
        g.shift = g.N >= 20 ? uniform(-0.3, 0.5) : uniform(0, 0.5);
        return g.id;
    };
    setup(doc.objects.at(1)).N = 20 + pick(20);
    while (static_cast<int>(doc.objects.size()) < opt.objects) {
        std::vector<model::ObjectId> ids;
        for (const auto& [id, o] : doc.objects) ids.push_back(id);
        const model::DesignObject& p = doc.objects.at(ids[pick(static_cast<int>(ids.size()))]);
        const model::ObjectId pid = p.id;
        if (p.type == model::ObjectType::Internal) {
            if (pick(2))
                gear(pid, model::Connection::Mesh, 12, p.N - 12);
            else
                gear(pid, model::Connection::Axle, 12, 40);
            continue;
        }
        if (p.type == model::ObjectType::Rack) {
            gear(pid, model::Connection::Mesh, 12, 40);
            continue;
        }
        if (p.type != model::ObjectType::Gear) {
            gear(pid, model::Connection::Axle, 12, 40);
            continue;
        }
        switch (pick(opt.planetary ? 8 : 7)) {
            case 0:
            case 1:
                gear(pid, model::Connection::Mesh, 12, 45);
                break;
            case 2:
                gear(pid, model::Connection::Axle, 12, 45);
                break;
            case 3: {
                model::DesignObject& r = setup(hang(doc, model::ObjectType::Internal, pid,
                                                    model::Connection::Mesh, uniform(-3, 3)));
                r.N = p.N + 12 + pick(30);
                break;
            }
            case 4: {
                const model::ObjectId rack =
                    hang(doc, model::ObjectType::Rack, pid, model::Connection::Mesh, uniform(-3, 3))
                        .id;
                doc.objects.at(rack).teeth = 30;
                setup(doc.objects.at(rack));
                model::DesignObject& g = setup(hang(doc, model::ObjectType::Gear, rack,
                                                    model::Connection::Mesh, uniform(20, 60)));
                g.N = 12 + pick(30);
                break;
            }
            case 5: {
                const bool chain = opt.chains && pick(2);
                model::DesignObject& s =
                    hang(doc, chain ? model::ObjectType::Chain : model::ObjectType::Belt, pid,
                         model::Connection::Axle, uniform(-3, 3));
                s.wheels[0].N = 14 + pick(20);
                s.wheels[1].N = 14 + pick(30);
                if (!chain && pick(2)) {
                    s.belt = "FLAT";
                    s.wheels[0].D = uniform(20, 60);
                    s.wheels[1].D = uniform(20, 60);
                }
                gear(s.id, model::Connection::Axle, 12, 40);
                break;
            }
            case 6:
                gear(pid, model::Connection::Mesh, 12, 45);
                break;
            default: {
                const model::ObjectId set =
                    setup(hang(doc, model::ObjectType::Planetary, pid, model::Connection::Axle)).id;
                gear(set, model::Connection::Axle, 12, 40);
                break;
            }
        }
    }
    return doc;
}

}  // namespace tw::testing
