// Tests of the position-specific indel penalty model: option forms, tables,
// printout and insertion penalties.
#include "libzel/idp_typ.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "libzel/tests/test_support.h"

// Captures the table printout that idp.Put writes.
static std::string PutText(const idp_typ &idp)
{
    return testsupport::Capture([&](FILE *fp) { idp.Put(fp); });
}

// Entry 0 is unused; positions 1..length each get t, where 1 is coil and 0 is regular, as the COIL
// REGULAR columns show.
static std::vector<double> Coil(Int4 length, double t) { return std::vector<double>(length + 1, t); }

// Every table of two models over the same shape agrees.
static void ExpectSameTables(const idp_typ &a, const idp_typ &b)
{
    ASSERT_EQ(a.length, b.length);
    ASSERT_EQ(a.rows, b.rows);
    // x runs from 0 to one past rows*length, so every position of every row is compared.
    for (Int4 x = 0; x <= a.rows * a.length + 1; x++) {
        SCOPED_TRACE(x);
        EXPECT_EQ(a.M2I(x), b.M2I(x));
        EXPECT_EQ(a.I2I(x), b.I2I(x));
        EXPECT_EQ(a.M2D(x), b.M2D(x));
        EXPECT_EQ(a.D2D(x), b.D2D(x));
        EXPECT_EQ(a.I2M(x), b.I2M(x));
        EXPECT_EQ(a.M2M(x), b.M2M(x));
        EXPECT_EQ(a.D2M(x), b.D2M(x));
    }
}

TEST(IdpOptions, ExplicitDefaultsEqualNoOptions)
{
    auto coil = Coil(6, 0.3);
    UInt2 lens[] = {0, 4, 2};
    idp_typ none(nullptr, 0, coil.data(), 6, 2, 0, nullptr, 2, lens);
    // A bare "-P" leaves options null just as no options do; only an explicit string is kept.
    idp_typ shrt("-P", 0, coil.data(), 6, 2, 0, nullptr, 2, lens);
    idp_typ expl("-P100..1100,20..120:500,40..400", 0, coil.data(), 6, 2, 0, nullptr, 2, lens);
    EXPECT_EQ(none.options, nullptr);
    EXPECT_EQ(shrt.options, nullptr);
    ASSERT_NE(expl.options, nullptr);
    EXPECT_STREQ(expl.options, "-P100..1100,20..120:500,40..400");
    for (const idp_typ *p : {&none, &expl}) {
        // The form is m2i range, i2i range, ':' deletion open, d2d range; without '/' the extra
        // range stays 0..0, and without "+i" both insert bounds stay -1.
        EXPECT_EQ(p->m2i_lo, 100); EXPECT_EQ(p->m2i_hi, 1100);
        EXPECT_EQ(p->i2i_lo, 20);  EXPECT_EQ(p->i2i_hi, 120);
        EXPECT_EQ(p->xtr_lo, 0);   EXPECT_EQ(p->xtr_hi, 0);
        EXPECT_EQ(p->del_open, 500);
        EXPECT_EQ(p->dol, 0);      EXPECT_EQ(p->doh, 0);
        EXPECT_EQ(p->d2d_lo, 40);  EXPECT_EQ(p->d2d_hi, 400);
        EXPECT_EQ(p->ins_lo, -1);  EXPECT_EQ(p->ins_hi, -1);
        EXPECT_EQ(p->pernats, 693);
    }
    ExpectSameTables(none, expl);
    ExpectSameTables(none, shrt);
    EXPECT_EQ(PutText(none), PutText(expl));
}

TEST(IdpOptions, OtherForms)
{
    auto coil = Coil(4, 0.0);
    {
        // "300..300" sets del_open, dol and doh all to 300; M2D holds the negated penalty.
        idp_typ p("-P100..1100,20..120:300..300,40..400", 0, coil.data(), 4, 1, 0, nullptr);
        EXPECT_EQ(p.del_open, 300);
        EXPECT_EQ(p.dol, 300);
        EXPECT_EQ(p.doh, 300);
        EXPECT_EQ(p.M2D(1), -300);
    }
    {
        idp_typ p("-P10..1000,2..200/3..9:400,4..450", 0, coil.data(), 4, 1, 0, nullptr);
        EXPECT_EQ(p.m2i_lo, 10); EXPECT_EQ(p.m2i_hi, 1000);
        EXPECT_EQ(p.i2i_lo, 2);  EXPECT_EQ(p.i2i_hi, 200);
        EXPECT_EQ(p.xtr_lo, 3);  EXPECT_EQ(p.xtr_hi, 9);
        EXPECT_EQ(p.del_open, 400);
        EXPECT_EQ(p.d2d_lo, 4);  EXPECT_EQ(p.d2d_hi, 450);
        EXPECT_EQ(p.ins_lo, -1); EXPECT_EQ(p.ins_hi, -1);
    }
    {
        // "+i5" sets only the low insert bound; "+i5..8" below sets both.
        idp_typ p("-P10..1000,2..200/3..9:400,4..450+i5", 0, coil.data(), 4, 1, 0, nullptr);
        EXPECT_EQ(p.ins_lo, 5);
        EXPECT_EQ(p.ins_hi, -1);
    }
    {
        idp_typ p("-P10..1000,2..200/3..9:400,4..450+i5..8", 0, coil.data(), 4, 1, 0, nullptr);
        EXPECT_EQ(p.ins_lo, 5);
        EXPECT_EQ(p.ins_hi, 8);
    }
}

TEST(IdpOptionsDeathTest, BadOptionsEndTheRun)
{
    auto coil = Coil(4, 0.0);
    // The first four fail to parse (bad text, no deletion part, wrong letter, a number too large);
    // the rest parse but fail range checks, such as a reversed range, a negative value, or unequal
    // dol..doh.
    const struct { const char *opt, *re; } cases[] = {
        {"-Pxyz", "^idp_typ constructor input error\n$"},
        {"-P100..1100,20..120", "^idp_typ constructor input error\n$"},
        {"-Q100..1100,20..120:500,40..400", "^idp_typ constructor input error\n$"},
        {"-P100..1100,20..120:500,40..99999999999", "^idp_typ constructor input error\n$"},
        {"-P1100..100,20..120:500,40..400", "^idp_typ argument input error\n$"},
        {"-P-5..100,20..120:500,40..400", "^idp_typ argument input error\n$"},
        {"-P100..1100,20..120:-1,40..400", "^idp_typ argument input error\n$"},
        {"-P100..1100,20..120/9..3:500,40..400", "^idp_typ argument input error\n$"},
        {"-P100..1100,20..120/0..0:500,40..400+i5..2", "^idp_typ argument input error\n$"},
        {"-P100..1100,20..120:400..500,40..400",
         "^dol/doh not yet implemented: idp_typ argument input error\n$"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.opt);
        EXPECT_EXIT(idp_typ(c.opt, 0, coil.data(), 4, 1, 0, nullptr), ::testing::ExitedWithCode(1), c.re);
    }
}

TEST(IdpTables, PutWithCoilZero)
{
    auto coil = Coil(3, 0.0);
    idp_typ p(nullptr, 0, coil.data(), 3, 1, 0, nullptr);
    // Coil 0 takes the high values; with pernats 693, e^(-1100/693)≈0.2045 and
    // e^(-500/693)≈0.4860, and m2m = -693*ln(1-0.6905)≈812.8 shows as 812, while i2m
    // -693*ln(1-e^(-120/693))≈1274 and d2m≈571 follow likewise; the last position has only m2d and
    // d2d.
    EXPECT_EQ(PutText(p),
              "POS:  m2i  i2i  m2d  d2d  i2m  m2m  d2m  (COIL REGULAR)\n"
              "1  : 1100  120  500  400 1274  812  571 (0.00  1.00)\n"
              "2  : 1100  120  500  400 1274  812  571 (0.00  1.00)\n"
              "3  :    0    0  500  400    0    0    0 (0.00  1.00)\n");
}

// Coil positions take the low values, regular ones the high values; the last
// column of every block is free to insert after. With pernats 693 the default
// coil values give P(m2d) + P(m2i) > 1, so the coil case runs at pernats 200.
TEST(IdpTables, CoilOneAndZeroWithBlockEnds)
{
    UInt2 lens[] = {0, 3, 2};
    auto one = Coil(5, 1.0), zero = Coil(5, 0.0);
    // c and r get the same blocks, 1..3 and 4..5, through different argument pairs; pernats 200
    // lets coil 1 pass.
    idp_typ c(nullptr, 0, one.data(), 5, 1, 0, nullptr, 2, lens, 200);
    idp_typ r(nullptr, 0, zero.data(), 5, 1, 2, lens, 0, nullptr);
    // Positions 3 and 5 close their blocks, so their insertion penalties are 0.
    const Int4 want_c[] = {0, -100, -100, 0, -100, 0};
    const Int4 want_r[] = {0, -1100, -1100, 0, -1100, 0};
    for (Int4 i = 1; i <= 5; i++) {
        SCOPED_TRACE(i);
        EXPECT_EQ(c.M2I(i), want_c[i]);
        EXPECT_EQ(r.M2I(i), want_r[i]);
        EXPECT_EQ(c.I2I(i), want_c[i] == 0 ? 0 : -20);
        EXPECT_EQ(r.I2I(i), want_r[i] == 0 ? 0 : -120);
    }
    // At pernats 200, m2m = -200*ln(1-e^(-0.5)-e^(-2.5))≈233.3, i2m = -200*ln(1-e^(-0.1))≈470.4
    // and d2m from d2d 40≈341.6 give 233, 470 and 341.
    EXPECT_EQ(c.I2M(1), -470);
    EXPECT_EQ(c.M2M(1), -233);
    EXPECT_EQ(c.D2M(1), -341);
    EXPECT_EQ(c.I2M(3), 0);
    std::string text = PutText(c);
    EXPECT_NE(text.find("3  :    0    0  500   40    0    0    0 (1.00  0.00)\n"), std::string::npos);
    EXPECT_NE(text.find("1  :  100   20  500   40  470  233  341 (1.00  0.00)\n"), std::string::npos);
    EXPECT_EQ(c.StartBlk(2), 4);
    EXPECT_EQ(c.EndBlk(1), 3);
    EXPECT_EQ(c.Length(2), 2);
}

TEST(IdpTablesDeathTest, OverflowAndBadIndices)
{
    auto one = Coil(4, 1.0);
    // e^(-100/693)≈0.866 plus e^(-500/693)≈0.486 exceeds 1, leaving no probability for match to
    // match.
    EXPECT_EXIT(idp_typ(nullptr, 0, one.data(), 4, 1, 0, nullptr), ::testing::ExitedWithCode(1),
                "^pernats = 693\ntmp_d = 0\\.486[0-9]*; tmp_i = 0\\.865[0-9]* \\(sum = 1\\.35[0-9]* >= 1\\.0\\)\n"
                "idp_typ argument input overflow error\n$");
    // An insertion-extend probability of 1 would give log(0).
    EXPECT_EXIT(idp_typ("-P100..1100,0..120:900,40..400", 0, one.data(), 4, 1, 0, nullptr),
                ::testing::ExitedWithCode(1), "^idp_typ argument input overflow error\n$");
    UInt2 bad[] = {0, 2, 1};
    // The block lengths 2+1 = 3 do not add up to the length 4.
    EXPECT_DEATH(idp_typ(nullptr, 0, one.data(), 4, 1, 0, nullptr, 2, bad), "n == length");
    auto zero = Coil(4, 0.0);
    idp_typ p(nullptr, 0, zero.data(), 4, 1, 0, nullptr);
    // A model built without block lengths has one block, so block 2 and block 0 are out of range.
    EXPECT_DEATH(p.StartBlk(2), "blk > 0 && blk <= nblk");
    EXPECT_DEATH(p.Length(0), "b > 0 && b <= nblk");
}

TEST(IdpTables, RowsAndFixedInsertBetweenBlocks)
{
    UInt2 lens[] = {0, 3, 2};
    auto zero = Coil(5, 0.0);
    // With 2 rows of length 5, row r covers r*5+1..r*5+5, and "+i7" puts a fixed insert penalty of
    // 7 between blocks.
    idp_typ p("-P100..1100,20..120/0..0:500,40..400+i7", 0, zero.data(), 5, 2, 2, lens, 0, nullptr);
    EXPECT_EQ(p.MaxRpts(), 2);
    for (Int4 r = 0; r < 2; r++) {
        SCOPED_TRACE(r);
        EXPECT_EQ(p.I2I(r * 5 + 3), -7);   // between blocks 1 and 2
        EXPECT_EQ(p.I2I(r * 5 + 5), 0);    // after the last block
        EXPECT_EQ(p.M2I(r * 5 + 1), -1100);
        EXPECT_EQ(p.M2M(r * 5 + 2), p.M2M(2));
    }
    // Without an insert range no spacer table is built.
    EXPECT_EQ(p.Spacer(1), nullptr);
}

TEST(IdpTables, SpacerTablesForAnInsertRange)
{
    auto zero = Coil(4, 0.0);
    // With "+i2..6" and 3 rows, rows 1 and 2 get spacer tables: entry 6, inside the range, holds 0
    // and entry 7, past its upper bound, holds -32768.
    idp_typ p("-P100..1100,20..120/0..0:500,40..400+i2..6", 0, zero.data(), 4, 3, 0, nullptr);
    EXPECT_EQ(p.Spacer(0), nullptr);
    for (Int4 r = 1; r < 3; r++) {
        ASSERT_NE(p.Spacer(r), nullptr);
        EXPECT_EQ(p.Spacer(r)[7], -32768);
        EXPECT_EQ(p.Spacer(r)[6], 0);
    }
    UInt2 lens[] = {0, 2, 2};
    // An insert range needs a single block.
    EXPECT_DEATH(idp_typ("-P100..1100,20..120/0..0:500,40..400+i2..6", 0, zero.data(), 4, 2, 2,
                         lens, 0, nullptr), "nBlk == 1");
}

// Mode "S" walks seven positions in from each end; a model shorter than that
// must stay inside its tables (this is a sanitizer check as well).
TEST(IdpTables, SmoothedEndsOnAShortModel)
{
    auto one = Coil(3, 1.0);
    // In mode 'S' the penalties near the ends rise far above the coil value 100, while the middle
    // of the 20-long model keeps -100; a block end stays 0.
    idp_typ p(nullptr, 'S', one.data(), 3, 1, 0, nullptr, 1, std::vector<UInt2>{0, 3}.data(), 200);
    EXPECT_EQ(p.M2I(1), -1053);
    EXPECT_EQ(p.M2I(2), -1037);
    EXPECT_EQ(p.M2I(3), 0);
    auto longer = Coil(20, 1.0);
    idp_typ q(nullptr, 'S', longer.data(), 20, 1, 0, nullptr, 1, std::vector<UInt2>{0, 20}.data(), 200);
    EXPECT_EQ(q.M2I(1), -975);
    EXPECT_EQ(q.M2I(19), -850);
    EXPECT_EQ(q.M2I(10), -100);
}

TEST(IdpModel, InsertPenaltiesRoundHalvesUp)
{
    auto zero = Coil(2, 0.0);
    float respen[] = {0.0f, 0.5f, -0.25f, 0.001f};
    idp_typ p(nullptr, 0, zero.data(), 2, 1, 3, respen);
    unsigned char seq[] = {0, 1, 2, 3, 0};
    Int4 *pen = p.InsertPenalties(seq, 4, 0);
    // pen[i] = respen[seq[i]]*pernats rounded half up: 0.5*693 = 346.5 gives 347, -0.25*693 gives
    // -173, 0.001*693 gives 1, and seq[4] = 0 picks respen[0] = 0.
    EXPECT_EQ(pen[1], 347);
    EXPECT_EQ(pen[2], -173);
    EXPECT_EQ(pen[3], 1);
    EXPECT_EQ(pen[4], 0);
    FreeZ(pen);
}

TEST(IdpModel, MixedCoilAndAssignment)
{
    auto a = Coil(4, 0.0), b = Coil(4, 0.8);
    idp_typ p("-P100..1100,20..120:500,40..400", 'S', a.data(), 4, 2, 0, nullptr);
    // wt1 weights p's coil: 0.25*0 + 0.75*0.8 = 0.6 at every position, with options and mode taken
    // from p.
    idp_typ m(&p, b.data(), 0.25);
    for (Int4 i = 1; i <= 4; i++) EXPECT_DOUBLE_EQ(m.Coil(i), 0.6);
    EXPECT_STREQ(m.options, p.options);
    EXPECT_EQ(m.mode, 'S');
    // A weight of 1 keeps p's coil entirely, so the tables match p's.
    idp_typ same(&p, b.data(), 1.0);
    ExpectSameTables(same, p);
    m = p;
    ExpectSameTables(m, p);
    EXPECT_EQ(PutText(m), PutText(p));
    // Self-assignment must leave the tables intact.
    m = m;
    ExpectSameTables(m, p);
    // A weight outside [0,1] fails the assertion.
    EXPECT_DEATH(idp_typ(&p, b.data(), 1.5), "wt1 >= 0.0 && wt1 <= 1.0");
}
